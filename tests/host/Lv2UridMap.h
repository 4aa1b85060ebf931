#pragma once

// The URID map of our bare lilv hosts (the instance-cycle test, the peer benchmark): URIs
// numbered from 1 in the order they are first asked for, safe to call from any thread.

#include <lv2/urid/urid.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto [it, added] = ids.try_emplace (uri, (LV2_URID)(uris.size() + 1));
        if (added)
            uris.push_back (std::make_unique<std::string> (uri));
        return it->second;
    }
    const char* unmap (LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return id >= 1 && id <= uris.size() ? uris[id - 1]->c_str() : nullptr;
    }

    LV2_URID_Map mapFeature{this, [] (LV2_URID_Map_Handle h, const char* uri)
                            { return static_cast<UridMap*> (h)->map (uri); }};
    LV2_URID_Unmap unmapFeature{this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                                { return static_cast<UridMap*> (h)->unmap (id); }};

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;
};
