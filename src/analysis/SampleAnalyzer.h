#pragma once

#include "analysis/JobQueue.h"
#include "common/Object.h"
#include "common/Signal.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace korvel
{

class SampledSound;

/** Base of the analyzers that derive a pad's parameter settings from its sample. An
    analyzer runs at most one job on its pool: starting another supersedes the running
    one, and the result reaches the message thread before it is published. */
class SampleAnalyzer : public Object
{
public:
    Signal<> resultChanged;

    /** One background computation. It checks shouldExit() between chunks and publishes
        nothing when told to stop; otherwise it writes its analyzer's result fields and
        wakes itself on the message thread, where `jobFinished` is emitted. */
    class Job : public juce::ThreadPoolJob,
                public juce::AsyncUpdater,
                public Object,
                public std::enable_shared_from_this<Job>
    {
    public:
        Signal<std::shared_ptr<Job>> jobFinished;

        explicit Job (const juce::String& name)
            : juce::ThreadPoolJob (name)
        {
        }
        ~Job () override { cancelPendingUpdate (); }

        juce::String getClassName () const override { return "SampleAnalyzer::Job"; }

        JobStatus runJob () final;

    protected:
        /** Computes and stores the result; false when interrupted (nothing stored). */
        virtual bool compute () = 0;

    private:
        void handleAsyncUpdate () final;
    };

    explicit SampleAnalyzer (JobQueue& pool);
    /** Stops the running job, waiting for it as long as it takes. */
    ~SampleAnalyzer () override;

    juce::String getClassName () const override { return "SampleAnalyzer"; }

    bool hasResult () const noexcept { return resultAvailable; }

    /** Starts this analysis for the sound's current trimmed region. */
    virtual void start (const SampledSound&) {}

protected:
    /** Supersedes the running job with a new one and queues it. */
    void startJob (std::shared_ptr<Job> job);
    /** Marks the result as available and tells the listeners. */
    void publishResult ();

    JobQueue& getPool() noexcept { return pool; }

private:
    void jobDone (std::shared_ptr<Job> finished);
    void stopJob ();

    JobQueue& pool;
    std::shared_ptr<Job> job;
    bool resultAvailable = false;
};

} // namespace korvel
