/*
 * Takes an alert from its description to its answer. show passes the shared alert to a replaceable
 * presenter; the default one builds a juce::AlertWindow from the alert's fields. Both the window's
 * callback and answer end in close, which lets onClose run at most once. Title, buttons and the
 * rest must be set before show, because the window is built from them there.
 */
#include "editor/AsyncAlert.h"

namespace korvel
{

const AsyncAlert::Button* AsyncAlert::findButton (const juce::String& text) const
{
    for (const auto& button : buttons)
        if (button.text == text)
            return &button;
    return nullptr;
}

bool AsyncAlert::answer (const juce::String& buttonText, const juce::String& text)
{
    const auto* button = findButton (buttonText);
    if (button == nullptr || closed)
        return false;
    close (button->result, text);
    return true;
}

void AsyncAlert::close (int result, const juce::String& text)
{
    if (closed)
        return;
    // Set before the callback runs, so an onClose that calls close or answer again finds the alert
    // closed.
    closed = true;
    if (onClose != nullptr)
        onClose (result, text);
}

AsyncAlert::Presenter& AsyncAlert::presenter ()
{
    // Built on first use and returned by reference, so assigning to the result of presenter()
    // replaces it for later alerts.
    static Presenter present = [] (std::shared_ptr<AsyncAlert> alert, juce::Component* associated)
    {
        auto* window = new juce::AlertWindow (alert->title, alert->message, alert->icon, associated);
        if (alert->textFieldName.isNotEmpty ())
            window->addTextEditor (alert->textFieldName, alert->textFieldText);
        if (alert->customComponent != nullptr)
            window->addCustomComponent (alert->customComponent.get ());
        for (const auto& button : alert->buttons)
            window->addButton (button.text, button.result, button.key);

        // The framework deletes the window after this callback; the alert, holding the
        // custom component, is released after that.
        juce::Component::SafePointer<juce::AlertWindow> safe (window);
        window->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [alert, safe] (int result)
                                     {
                                         juce::String text;
                                         if (safe != nullptr && alert->textFieldName.isNotEmpty ())
                                             text = safe->getTextEditorContents (alert->textFieldName);
                                         // The window only borrowed the component, so it is taken
                                         // out while both still exist. Index 0 suffices because at
                                         // most one is added above.
                                         if (safe != nullptr && alert->customComponent != nullptr)
                                             safe->removeCustomComponent (0);
                                         alert->close (result, text);
                                     }),
                                 true);
    };
    return present;
}

void AsyncAlert::show (std::shared_ptr<AsyncAlert> alert, juce::Component* associated)
{
    if (alert != nullptr)
        presenter () (std::move (alert), associated);
}

std::shared_ptr<AsyncAlert> AsyncAlert::showMessage (const juce::String& title, const juce::String& message,
                                                     juce::Component* associated)
{
    auto alert = std::make_shared<AsyncAlert> ();
    alert->title = title;
    alert->message = message;
    alert->buttons = {{juce::translate ("Ok"), 0, juce::KeyPress (juce::KeyPress::returnKey)}};
    // Passes a copy of the pointer, so the alert can still be returned to the caller.
    show (alert, associated);
    return alert;
}

} // namespace korvel
