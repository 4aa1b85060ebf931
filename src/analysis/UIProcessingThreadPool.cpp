#include "analysis/UIProcessingThreadPool.h"
