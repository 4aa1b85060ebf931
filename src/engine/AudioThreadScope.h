#pragma once

namespace korvel
{

/** Marks the calling thread as the audio thread for as long as it lives, so that code
    shared between threads can tell without asking the message manager (which locks). */
class AudioThreadScope
{
public:
    AudioThreadScope() noexcept : previous (active) { active = true; }
    ~AudioThreadScope() { active = previous; }

    AudioThreadScope (const AudioThreadScope&) = delete;
    AudioThreadScope& operator= (const AudioThreadScope&) = delete;

    /** True inside a scope on this thread. */
    static bool isActive() noexcept { return active; }

private:
    bool previous;
    static inline thread_local bool active = false;
};

} // namespace korvel
