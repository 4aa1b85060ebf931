/*
 * Fills each pointer of the header's function list by asking the host access for the function of
 * the same name.
 */
#include "host/ReaperApi.h"

namespace korvel::Host::Reaper
{

Api::Api (std::unique_ptr<HostAccess> a) : access (std::move (a))
{
#define KORVEL_REAPER_LOOK_UP(name, result, parameters) \
    name = reinterpret_cast<decltype (name)> (access->getFunction (#name));
    KORVEL_REAPER_FUNCTIONS (KORVEL_REAPER_LOOK_UP)
#undef KORVEL_REAPER_LOOK_UP
}

bool Api::isReaper() const
{
    return IsREAPER != nullptr && IsREAPER();
}

} // namespace korvel::Host::Reaper
