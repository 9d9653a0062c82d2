// Application entry: the application object and its single full-screen window.
#include "app/MainComponent.h"
#include "bridge/StartupTrace.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QORDesktopApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Halvorin"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }

    void initialise (const juce::String&) override
    {
        qorbridge::startup::traceStep ("JUCE initialised");
        auto window = std::make_unique<MainWindow> (getApplicationName());
        auto content = std::make_unique<MainComponent>();
        window->setContentOwned (content.release(), true);
        window->setResizable (true, true);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setFullScreen (true);
        window->setVisible (true);
        qorbridge::startup::traceStep ("window shown");
        mainWindow = std::move (window);
    }

    void shutdown() override { mainWindow.reset(); }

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
