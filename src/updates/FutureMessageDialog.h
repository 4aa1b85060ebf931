#pragma once

#include "common/Object.h"
#include "updates/TestLoad.h"
#include "updates/UpdateMessageViewer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace korvel
{

/** An update or announcement dialog that may still be waiting for its page: an
    announcement opens only once its page has loaded. Owns the window it opens. */
class FutureMessageDialog : public juce::Component, public Object
{
public:
    /** The dialog for a newer version, opened at once. */
    static std::shared_ptr<FutureMessageDialog> forUpdate (juce::Component& centreAround, juce::PropertiesFile* settings,
                                                           const UpdateQuery::Result&);
    /** The dialog for an announcement, opened when its page answers. */
    static std::shared_ptr<FutureMessageDialog> forAnnouncement (juce::Component& centreAround,
                                                                 juce::PropertiesFile* settings,
                                                                 const UpdateQuery::Announcement&);

    FutureMessageDialog (juce::Component& centreAround, UpdateMessageViewer::Options);
    ~FutureMessageDialog() override;

    juce::String getClassName() const override { return "FutureMessageDialog"; }

    /** Opens the dialog now. */
    void open();
    /** Opens the dialog once its page has loaded. */
    void openWhenLoaded();

    /** Null until the dialog has opened, and again after it closed. */
    UpdateMessageViewer* getViewer() const noexcept { return viewer; }
    bool isOpen() const noexcept { return viewer != nullptr; }

    /** Off in tests without a display: the viewer is then kept without a window. */
    static bool opensWindows;

private:
    class Window;
    void closeWindow();

    juce::Component::SafePointer<juce::Component> centreAround;
    UpdateMessageViewer::Options options;
    std::unique_ptr<TestLoad> testLoad;
    std::unique_ptr<juce::DialogWindow> window;
    std::unique_ptr<UpdateMessageViewer> windowless;
    UpdateMessageViewer* viewer = nullptr;
};

} // namespace korvel
