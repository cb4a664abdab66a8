// The live window of a connector on Qt Widgets.
#include "ConnectorView.h"

#include <Machine/Log.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace KernelHost {

namespace {

constexpr Machine::Time kShowEvery = 100 * Machine::kNanosPerMilli;

// Runs `call` on the application's thread. Qt's posted-event queue hands the call over through futexes the thread
// sanitizer cannot see; this lock, taken on both sides, shows it that the call was made before it runs.
void runOnApplicationThread(QCoreApplication* application, std::function<void()> call)
{
    static std::mutex handOff;
    std::lock_guard<std::mutex> posting(handOff);
    QMetaObject::invokeMethod(
        application,
        [call = std::move(call)] {
            { std::lock_guard<std::mutex> received(handOff); }
            call();
        },
        Qt::QueuedConnection);
}

// The application of the machine's own, for programs without one: made on a thread of its own when first needed,
// quit at exit.
class ViewerApplication {
public:
    // Null where no window can be shown: no display, and no platform named for Qt.
    static QCoreApplication* get()
    {
        if (QCoreApplication* existing = QCoreApplication::instance())
            return existing;
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("QT_QPA_PLATFORM"))
            return nullptr;
        static ViewerApplication* viewer = new ViewerApplication;
        return viewer->m_application;
    }

private:
    ViewerApplication()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_thread = std::thread([this] {
            static int argc = 1;
            static char name[] = "hl40-machine-view";
            static char* argv[] = {name, nullptr};
            QApplication application(argc, argv);
            application.setQuitOnLastWindowClosed(false);
            {
                std::lock_guard<std::mutex> started(m_lock);
                m_application = &application;
                m_ready.notify_all();
            }
            application.exec();
        });
        m_ready.wait(lock, [this] { return m_application != nullptr; });
        std::atexit([] {
            runOnApplicationThread(QCoreApplication::instance(), [] { QCoreApplication::quit(); });
            viewer()->m_thread.join();
        });
        s_viewer = this;
    }
    static ViewerApplication* viewer() { return s_viewer; }

    static inline ViewerApplication* s_viewer = nullptr;
    std::mutex m_lock;
    std::condition_variable m_ready;
    QCoreApplication* m_application = nullptr;
    std::thread m_thread;
};

}  // namespace

// The window's state, shared between the recorder's thread and the application's.
struct ConnectorView::Window {
    std::string title;
    QLabel* label = nullptr;  // the application's thread only
    bool noDisplayLogged = false;
    mutable std::mutex lock;
    QImage shown;
};

ConnectorView::ConnectorView(std::string title) : m_window(std::make_shared<Window>())
{
    m_window->title = std::move(title);
}

ConnectorView::~ConnectorView()
{
    close();
}

void ConnectorView::close()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        runOnApplicationThread(application, [window = m_window] {
            delete window->label;
            window->label = nullptr;
        });
}

void ConnectorView::addField(const Emulator::OutputFrame& field)
{
    if (field.width < 2 || field.lines < 2 || (m_shownOnce && field.time - m_lastShown < kShowEvery) ||
        !field.hasPixels())
        return;
    m_lastShown = field.time;
    m_shownOnce = true;
    // Half the width; half the lines of a frame, a field's own lines.
    const bool wholeFrame = field.field < 0;
    const int width = field.width / 2, height = wholeFrame ? field.lines / 2 : field.lines;
    QImage image(width, height, QImage::Format_RGB888);
    const bool highDefinition = field.width >= 1280;
    const size_t lineBytes = Emulator::bytesPerLine(field.width, field.format);
    m_line.resize(size_t(field.width));
    for (int y = 0; y < height; ++y) {
        const int line = wholeFrame ? 2 * y : y;
        if (field.picture && !field.bytes.empty() && field.format <= 3)
            Emulator::unpackLine(&field.bytes[size_t(line) * lineBytes], field.width, field.format, m_line.data());
        else
            std::fill(m_line.begin(), m_line.end(), Emulator::kBlack);
        uchar* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            Emulator::Colour c = m_line[size_t(2 * x)];
            c.y = field.forceY ? field.forced.y : c.y;
            c.cb = field.forceCb ? field.forced.cb : c.cb;
            c.cr = field.forceCr ? field.forced.cr : c.cr;
            const Emulator::Rgb rgb = Emulator::toRgb(c, highDefinition);
            out[3 * x] = rgb.r;
            out[3 * x + 1] = rgb.g;
            out[3 * x + 2] = rgb.b;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_window->lock);
        m_window->shown = image;
    }
    QCoreApplication* application = ViewerApplication::get();
    if (!application) {
        if (!m_window->noDisplayLogged)
            Machine::Log::write("output view: " + m_window->title + ": no display to show it on");
        m_window->noDisplayLogged = true;
        return;
    }
    runOnApplicationThread(application, [window = m_window, image] {
        if (!window->label) {
            window->label = new QLabel;
            window->label->setWindowTitle(QString::fromStdString(window->title));
            window->label->show();
        }
        window->label->setPixmap(QPixmap::fromImage(image));
        window->label->resize(image.size());
    });
}

QImage ConnectorView::image() const
{
    std::lock_guard<std::mutex> guard(m_window->lock);
    return m_window->shown;
}

}  // namespace KernelHost
