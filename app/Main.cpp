// Application entry: the application object and its single full-screen window.
#include "app/MainComponent.h"
#include "bridge/StartupTrace.h"
#include "app/WindowPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <clocale>

class QORDesktopApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Halvorin"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }

    void initialise (const juce::String&) override
    {
        qorbridge::startup::traceStep ("JUCE initialised");
        // The window title goes to the X server through the C library's character conversion,
        // which drops what the "C" locale cannot name; the page's titles are UTF-8 text.
        std::setlocale (LC_CTYPE, "C.UTF-8");
        auto window = std::make_unique<MainWindow> (getApplicationName());
        auto content = std::make_unique<MainComponent>();
        window->setContentOwned (content.release(), true);
        window->setResizable (true, true);
        window->centreWithSize (window->getWidth(), window->getHeight());
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        windowplacement::apply (*window, windowplacement::read (windowplacement::defaultFile()),
                                display != nullptr ? display->userArea : juce::Rectangle<int>());
        window->setVisible (true);
        qorbridge::startup::traceStep ("window shown");
        mainWindow = std::move (window);
    }

    void shutdown() override
    {
        if (mainWindow != nullptr)
            windowplacement::write (windowplacement::defaultFile(), mainWindow->getBounds());
        mainWindow.reset();
    }

    // The page may have unsaved work to ask about first.
    void systemRequestedQuit() override
    {
        if (auto* content = mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr)
            content->requestQuit();
        else
            quit();
    }

    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name)
            : DocumentWindow (name, juce::Colour (0xff0d0d14), DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
        }

        void closeButtonPressed() override { JUCEApplication::getInstance()->systemRequestedQuit(); }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (QORDesktopApplication)
