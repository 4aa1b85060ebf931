#pragma once

#include "common/Signal.h"

namespace korvel
{

/** A widget's preferred size along each axis as (minimum, preferred, maximum); negative
    means "no preference". Layouts may read it; setting either emits `sizeHintChanged`. */
class SizeHint
{
public:
    struct Triple
    {
        float minimum = 0.0f, preferred = -1.0f, maximum = -1.0f;
        bool operator== (const Triple& o) const noexcept
        {
            return minimum == o.minimum && preferred == o.preferred && maximum == o.maximum;
        }
    };

    virtual ~SizeHint() = default;

    void setSizeHint (bool vertical, Triple hint)
    {
        (vertical ? verticalHint : horizontalHint) = hint;
        sizeHintChanged.emit();
    }
    Triple getSizeHint (bool vertical) const noexcept { return vertical ? verticalHint : horizontalHint; }

    Signal<> sizeHintChanged;

private:
    Triple horizontalHint{0.0f, -1.0f, -1.0f};
    Triple verticalHint{0.0f, 20.0f, -1.0f};
};

} // namespace korvel
