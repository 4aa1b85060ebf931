#include "updates/FutureMessageDialog.h"

namespace korvel
{

bool FutureMessageDialog::opensWindows = true;

/** The "Update" window: escape and its close button close it. */
class FutureMessageDialog::Window : public juce::DialogWindow
{
public:
    Window (FutureMessageDialog& o, juce::Colour background)
        : juce::DialogWindow (juce::translate ("Update"), background, true, true), owner (o)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, false);
    }
    void closeButtonPressed() override { owner.closeWindow(); }

private:
    FutureMessageDialog& owner;
};

namespace
{
UpdateMessageViewer::Options optionsFor (const juce::String& page, const juce::StringArray& whitelist,
                                         const UpdateQuery::Download& download, int offeredVersion,
                                         juce::PropertiesFile* settings)
{
    UpdateMessageViewer::Options options;
    options.page = page;
    options.whitelist = whitelist;
    options.download = download;
    options.offeredVersion = offeredVersion;
    options.settings = settings;
    return options;
}
} // namespace

std::shared_ptr<FutureMessageDialog> FutureMessageDialog::forUpdate (juce::Component& centre,
                                                                     juce::PropertiesFile* settings,
                                                                     const UpdateQuery::Result& result)
{
    auto dialog = std::make_shared<FutureMessageDialog> (
        centre, optionsFor (result.releaseNotes, result.whitelist, result.download, result.versionAvailable, settings));
    dialog->open();
    return dialog;
}

std::shared_ptr<FutureMessageDialog> FutureMessageDialog::forAnnouncement (juce::Component& centre,
                                                                           juce::PropertiesFile* settings,
                                                                           const UpdateQuery::Announcement& a)
{
    auto dialog = std::make_shared<FutureMessageDialog> (centre, optionsFor (a.url, a.whitelist, a.download, 0, settings));
    dialog->openWhenLoaded();
    return dialog;
}

FutureMessageDialog::FutureMessageDialog (juce::Component& centre, UpdateMessageViewer::Options o)
    : centreAround (&centre), options (std::move (o))
{
}

FutureMessageDialog::~FutureMessageDialog()
{
    testLoad.reset();
    window.reset();
}

void FutureMessageDialog::openWhenLoaded()
{
    testLoad = std::make_unique<TestLoad> (juce::URL (options.page));
    testLoad->finished.connect (this,
                                [this] (bool loaded)
                                {
                                    testLoad.reset();
                                    if (loaded)
                                        open();
                                });
    testLoad->startThread();
}

void FutureMessageDialog::open()
{
    auto content = std::make_unique<UpdateMessageViewer> (options);
    viewer = content.get();
    viewer->closeRequested.connect (this, [this] { juce::MessageManager::callAsync (
                                                       [safe = SafePointer<FutureMessageDialog> (this)]
                                                       {
                                                           if (safe != nullptr)
                                                               safe->closeWindow();
                                                       }); });
    if (! opensWindows)
    {
        windowless = std::move (content);
        return;
    }
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (
        juce::ResizableWindow::backgroundColourId);
    window = std::make_unique<Window> (*this, background);
    window->setContentOwned (content.release(), true);
    window->centreAroundComponent (centreAround.getComponent(), window->getWidth(), window->getHeight());
    window->setVisible (true);
}

void FutureMessageDialog::closeWindow()
{
    viewer = nullptr;
    window.reset();
    windowless.reset();
}

} // namespace korvel
