#include "fmx/qt/QtLongWork.h"

#include "fmx/os/WorkProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace {

// What the work reports, read by the window's thread.
class SharedProgress final : public TWorkProgress {
public:
    bool Advance(std::int64_t Done, std::int64_t Total) override
    {
        done_.store(Done, std::memory_order_relaxed);
        total_.store(Total, std::memory_order_relaxed);
        return Wanted();
    }
    bool Wanted() override { return !cancelled_.load(std::memory_order_relaxed); }

    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    std::int64_t Done() const { return done_.load(std::memory_order_relaxed); }
    std::int64_t Total() const { return total_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> done_{0}, total_{0};
    std::atomic<bool> cancelled_{false};
};

// While the work runs, no window but the progress window closes: the handler that waits for
// the work still needs its form. (The progress window's own close is a Cancel.)
class CloseBlocker final : public QObject {
public:
    explicit CloseBlocker(const QPointer<QProgressDialog>& Dialog) : dialog_(Dialog) { qApp->installEventFilter(this); }
    ~CloseBlocker() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::Close || (dialog_ && Watched == dialog_.data())) return false;
        Event->ignore();
        return true;
    }

private:
    const QPointer<QProgressDialog>& dialog_;
};

// The progress bar's range: up to 10000 steps, none (a busy bar) while the work cannot tell.
constexpr int kSteps = 10000;

void ShowProgress(QProgressDialog& Dialog, const SharedProgress& Progress)
{
    const std::int64_t total = Progress.Total();
    if (total <= 0) {
        Dialog.setRange(0, 0);
        return;
    }
    Dialog.setRange(0, kSteps);
    Dialog.setValue(static_cast<int>(std::min<std::int64_t>(Progress.Done(), total) * kSteps / total));
}

} // namespace

void RunWithQtProgress(const QString& Text, const QString& CancelText, const std::function<void()>& Work,
                       std::chrono::milliseconds ShowAfter)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Work();
        return;
    }
    SharedProgress progress;
    std::exception_ptr failure;
    bool finished = false;
    QEventLoop loop;
    QObject receiver;   // the window thread's end of the work's "finished"
    std::thread worker([&] {
        {
            const TWorkProgressScope scope(&progress);
            try {
                Work();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });

    QPointer<QProgressDialog> dialog;
    std::unique_ptr<QProgressDialog> owned;
    const CloseBlocker blocker(dialog);
    QTimer showTimer;
    showTimer.setSingleShot(true);
    QObject::connect(&showTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    showTimer.start(ShowAfter);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (dialog) ShowProgress(*dialog, progress);
    });
    while (!finished) {
        // Input goes only to the modal progress window: until it shows, and after a Cancel
        // while the work comes to its end, nobody gets any.
        const bool modal = dialog && dialog->isVisible();
        loop.exec(modal ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        if (finished || dialog || progress.Cancelled() || showTimer.isActive()) continue;
        owned = std::make_unique<QProgressDialog>(Text, CancelText, 0, 0, QApplication::activeWindow());
        dialog = owned.get();
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setWindowTitle(QApplication::applicationDisplayName());
        // The button, the window's close box and Escape all give the work up.
        const auto cancel = [&] {
            progress.Cancel();
            loop.quit();
        };
        QObject::connect(dialog, &QProgressDialog::canceled, cancel);
        QObject::connect(dialog, &QDialog::rejected, cancel);
        ShowProgress(*dialog, progress);
        QApplication::setOverrideCursor(Qt::ArrowCursor);   // over the busy pointer, for the button
        dialog->show();
        tick.start(50);
    }
    tick.stop();
    if (owned) {
        QApplication::restoreOverrideCursor();
        owned.reset();
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
}
