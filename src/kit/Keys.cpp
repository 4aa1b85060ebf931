/*
 * Defines every listed key as an identifier of its own name.
 */
#include "kit/Keys.h"

namespace korvel::Keys
{
#define KORVEL_DEFINE_KEY(k) const juce::Identifier k (#k);
KORVEL_TREE_KEYS (KORVEL_DEFINE_KEY)
#undef KORVEL_DEFINE_KEY
} // namespace korvel::Keys
