#include "channel_worker.h"

#include <QThread>
#include <exception>

JobContext::JobContext(ChannelWorker &worker, Report report)
    : worker_(worker)
    , report_(std::move(report))
{}

void JobContext::progress(int percent) const
{
    report_([&worker = worker_, percent] { emit worker.progressReported(percent); });
}

void JobContext::log(const QString &text) const
{
    report_([&worker = worker_, text] { emit worker.logReported(text); });
}

void JobContext::yieldToNext()
{
    worker_.yieldToNext(*this);
}

void ChannelWorker::yieldToNext(JobContext &job)
{
    {
        std::lock_guard lock(mutex_);
        if (job.yielding_)
            return;
        job.yielding_ = true;
        if (!queue_.empty())
            job.request();
    }
    // The job is over as far as anyone waiting for the worker is concerned.
    deliver([this] { jobFinished(); });
}

ChannelWorker::ChannelWorker(Mode mode, QObject *parent)
    : QObject(parent)
    , mode_(mode)
{
    if (mode_ == Mode::Thread) {
        thread_.reset(QThread::create([this] { run(); }));
        thread_->setObjectName(QStringLiteral("channel"));
        thread_->start();
    }
}

ChannelWorker::~ChannelWorker()
{
    quit();
}

void ChannelWorker::post(Job job)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (quit_)
        return;
    if (++outstanding_ == 1)
        emit busyChanged(true);

    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        // A job that only listens makes way for this one.
        if (running_ && running_->yielding_)
            running_->request();
    }
    if (mode_ == Mode::Thread) {
        wake_.notify_one();
        return;
    }

    // A job or a result handler that posts again lands behind the job under way.
    if (runningInline_)
        return;
    runningInline_ = true;
    for (;;) {
        Job next;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || queue_.empty())
                break;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        runJob(next);
    }
    runningInline_ = false;
}

void ChannelWorker::cancelRunning()
{
    std::lock_guard lock(mutex_);
    if (running_)
        running_->request();
}

void ChannelWorker::quit()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        if (running_)
            running_->request();
    }
    wake_.notify_all();
    if (thread_ && thread_->isRunning())
        thread_->wait();
    // QThread::wait() syncs inside Qt; taking the lock the thread let go last also shows a
    // race detector that everything the thread did is over.
    {
        const std::lock_guard lock(mutex_);
    }

    if (quit_)
        return;
    quit_ = true;
    if (outstanding_ > 0) {
        outstanding_ = 0;
        emit busyChanged(false);
    }
}

void ChannelWorker::deliver(std::function<void()> call)
{
    auto guarded = [this, call = std::move(call)] {
        if (!quit_)
            call();
    };
    if (QThread::currentThread() == thread())
        guarded();
    else
        results_.post(std::move(guarded));
}

void ChannelWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        runJob(job);
    }
}

void ChannelWorker::runJob(Job &job)
{
    // No exception may leave the thread; the window hears of it as a failure.
    bool failed = true;
    QString failure;
    JobContext context(*this, [this](std::function<void()> call) { deliver(std::move(call)); });
    {
        std::lock_guard lock(mutex_);
        running_ = &context;
        // A job that starts after quit() was asked for stops at its first look.
        if (stopping_)
            context.request();
    }
    try {
        job(context);
        failed = false;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("nieznany błąd");
    }
    bool counted = false;
    {
        std::lock_guard lock(mutex_);
        running_ = nullptr;
        counted = context.yielding_;
    }
    job = nullptr; // whatever the job holds goes away on the thread that used it
    if (failed)
        deliver([this, failure] { emit jobFailed(failure); });
    if (!counted)
        deliver([this] { jobFinished(); });
}

void ChannelWorker::jobFinished()
{
    if (outstanding_ > 0 && --outstanding_ == 0)
        emit busyChanged(false);
}
