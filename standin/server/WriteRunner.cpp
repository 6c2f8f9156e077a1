/*
 * Requests are queued by Submit() and answered one at a time, in order, on one thread. Each reply
 * joins a second list and the eventfd is signalled, so a polling loop knows to call TakeDone().
 * One mutex guards both lists and the stop flag, but is not held while a request is answered.
 */
#include "WriteRunner.h"

#include "RequestHandler.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane_sim {

WriteRunner::WriteRunner(RegisterServer& registers)
    : registers_(registers), ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (ready_.Get() < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    // Started only once the eventfd is good: throwing with the thread running would destroy a
    // joinable std::thread, which ends the program.
    thread_ = std::thread([this] { Run(); });
}

WriteRunner::~WriteRunner()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Writes not yet begun are dropped unanswered; join() waits out the one under way.
        jobs_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void WriteRunner::Submit(std::uint64_t client, const TcpAdu& request)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back({client, request});
    }
    wake_.notify_one();
}

void WriteRunner::TakeDone(std::vector<Done>& done)
{
    std::uint64_t count = 0;
    // Reset before the list is taken: a reply added in between costs at most one empty wakeup,
    // while the other order could erase the signal of a reply still listed.
    while (::read(ready_.Get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
    done.clear();
    const std::lock_guard lock(mutex_);
    done.swap(done_);
}

void WriteRunner::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        auto reply = AnswerRequest(registers_, job.request);
        {
            const std::lock_guard lock(mutex_);
            done_.push_back({job.client, std::move(reply)});
        }
        // Signals add up: after three replies the counter is 3, and one TakeDone() collects them
        // all.
        const std::uint64_t one = 1;
        while (::write(ready_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace corvane_sim
