#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace korvel
{

/** An asynchronous modal alert window described as data: title, message, buttons, an
    optional text field and an optional custom component. `show` hands it to the presenter,
    which by default builds the framework's alert window; tests replace the presenter to
    answer alerts without a display. The alert owns its custom component and lives until it
    has been answered. */
class AsyncAlert : public Object
{
public:
    struct Button
    {
        juce::String text;
        int result = 0;
        juce::KeyPress key;
    };

    juce::String getClassName () const override { return "AsyncAlert"; }

    juce::String title, message;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    std::vector<Button> buttons;
    /** The name of the text field; no field when empty. */
    juce::String textFieldName;
    juce::String textFieldText;
    std::unique_ptr<juce::Component> customComponent;
    /** Called once with the chosen button's result and the text field's text. */
    std::function<void (int result, const juce::String& text)> onClose;

    /** Answers the alert as a click on the button with this text would; false when there is
        no such button or the alert was answered before. */
    bool answer (const juce::String& buttonText, const juce::String& text = {});
    void close (int result, const juce::String& text);
    bool isClosed () const noexcept { return closed; }
    const Button* findButton (const juce::String& text) const;

    using Presenter = std::function<void (std::shared_ptr<AsyncAlert>, juce::Component* associated)>;
    /** How alerts are put on screen: the framework's alert window unless replaced. */
    static Presenter& presenter ();
    static void show (std::shared_ptr<AsyncAlert>, juce::Component* associated);

    /** A message box with no icon and the single button "Ok". */
    static std::shared_ptr<AsyncAlert> showMessage (const juce::String& title, const juce::String& message,
                                                    juce::Component* associated);

private:
    bool closed = false;
};

} // namespace korvel
