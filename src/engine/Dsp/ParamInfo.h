#pragma once

namespace korvel::Dsp
{

/** How a design describes one of its parameters to a user interface. */
struct ParamInfo
{
    int id = 0;
    const char* slug = "";
    const char* name = "";
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.0;
    bool isLogarithmic = false;
};

} // namespace korvel::Dsp
