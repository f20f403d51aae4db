/*
 * Reads files ahead on a background thread while the walk's own thread takes the results in order.
 * Both threads share the deque of jobs, guarded by one mutex and one condition variable. Queue
 * puts a folder's paths at the front, and Run parses pending jobs among the first kAhead. Take
 * waits for the front job to be done, parsing pending jobs itself in the meantime, then builds the
 * dataset outside the lock. Forget drops a folder's jobs once none of them is running.
 * threadReader is used only by Run and callerReader only by Take, so each reader is used by one
 * thread alone. Taken jobs are recycled through spare.
 */
#include "DcmScanReadAhead.h"

#include <dcmtk/dcmdata/dcitem.h>

#include <algorithm>

// thread is declared after both readers, and members are initialized in declaration order, so Run
// starts only once threadReader and callerReader are constructed.
DcmScanReadAhead::DcmScanReadAhead(const std::vector<DcmTagKey>& tags)
    : threadReader(tags), callerReader(tags), thread([this] { Run(); })
{
}

DcmScanReadAhead::~DcmScanReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // stopping is set under the lock: Run checks it under the same lock before it waits, so it
        // cannot miss the notify that follows.
        stopping = true;
    }
    changed.notify_all();
    // join waits for a parse that is still running; jobs never taken are then destroyed with the
    // deque.
    thread.join();
}

std::unique_ptr<DcmScanReadAhead::Job> DcmScanReadAhead::NewJob()
{
    // A reused job still has State::Done and the previous file's read flag, so both are reset
    // here; path and token are set by Queue.
    if (spare.empty())
        return std::make_unique<Job>();
    std::unique_ptr<Job> job = std::move(spare.back());
    spare.pop_back();
    job->state = State::Pending;
    job->read = false;
    return job;
}

int DcmScanReadAhead::Queue(const std::vector<std::string>& paths)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Tokens count up from 1, one per Queue call, so Forget can tell the jobs of two folders
    // apart.
    const int token = ++lastToken;
    std::vector<std::unique_ptr<Job>> queued;
    for (const std::string& path : paths) {
        std::unique_ptr<Job> job = NewJob();
        job->path = path;
        job->token = token;
        queued.push_back(std::move(job));
    }
    // The new jobs go in front in their given order: with jobs [c, d], Queue({a, b}) leaves [a, b,
    // c, d].
    jobs.insert(jobs.begin(), std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
    // The thread sleeps only when nothing within reach was pending; new front jobs may now be
    // within reach.
    if (threadWaiting)
        changed.notify_all();
    return token;
}

void DcmScanReadAhead::Forget(int token)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto running = [&] {
        return std::any_of(jobs.begin(), jobs.end(),
                           [&](const auto& job) { return job->token == token && job->state == State::Running; });
    };
    // A job the thread is reading stays until it is done: the thread writes its result.
    while (running()) {
        callerWaiting = true;
        changed.wait(lock);
        callerWaiting = false;
    }
    for (auto it = jobs.begin(); it != jobs.end();) {
        if ((*it)->token == token) {
            // Jobs of this token go to spare for reuse. Jobs of other folders stay in order.
            spare.push_back(std::move(*it));
            it = jobs.erase(it);
        } else {
            ++it;
        }
    }
    // Removing jobs can bring jobs of an earlier folder within the first kAhead, so the sleeping
    // thread may have work again.
    if (threadWaiting)
        changed.notify_all();
}

DcmScanReadAhead::Result DcmScanReadAhead::Take(const std::string& path, DcmItem& dataset, E_TransferSyntax& syntax,
                                                const char** refusal)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Only the front job can be taken: a path elsewhere in the queue, or none at all, is left to
    // the caller's own read.
    if (jobs.empty() || jobs.front()->path != path)
        return Result::NotQueued;
    // Only this thread takes jobs out or queues them, so the front job stays where it is.
    Job& front = *jobs.front();
    // This loops until the front is done: it reads the front itself when it is still pending, or
    // another pending job within reach while the thread reads the front. It waits only when every
    // job within reach is running or done.
    while (front.state != State::Done) {
        // The front job if nobody reads it yet, else one after it: no waiting while there is
        // work to do.
        Job* next = front.state == State::Pending ? &front : NextPending();
        if (next != nullptr) {
            ReadJob(lock, callerReader, *next);
            continue;
        }
        callerWaiting = true;
        changed.wait(lock);
        callerWaiting = false;
    }
    std::unique_ptr<Job> job = std::move(jobs.front());
    jobs.pop_front();
    // Woken only once half of what it may read ahead is taken, not for every file.
    if (threadWaiting && DoneWithinReach() <= kAhead / 2)
        changed.notify_all();
    // Build creates toolkit objects and may take time, so it runs without the lock; the job is
    // already out of the deque, so no other thread can reach it.
    lock.unlock();

    // Left covers both a file the parser declined without refusal and one whose Build failed.
    Result result = Result::Left;
    if (job->read) {
        if (DcmScanFileReader::Build(job->parsed, dataset)) {
            syntax = job->parsed.syntax;
            result = Result::Read;
        } else {
            // On a failed build the dataset is emptied again, so the caller's own load starts from
            // an empty dataset as on entry.
            dataset.clear();
        }
    } else if (job->parsed.refusal != nullptr) {
        result = Result::Refused;
        if (refusal != nullptr)
            *refusal = job->parsed.refusal;
    }
    // spare is used only on the walk's thread, here and in Forget, so it is pushed to without the
    // lock.
    spare.push_back(std::move(job));
    return result;
}

void DcmScanReadAhead::ReadJob(std::unique_lock<std::mutex>& lock, DcmScanFileReader& reader, Job& job)
{
    // Running is set under the lock, so NextPending on the other thread skips this job and no job
    // is ever parsed twice.
    job.state = State::Running;
    lock.unlock();
    // Nobody else touches a running job: the caller waits for it, Forget too.
    job.read = reader.Parse(job.path.c_str(), job.parsed);
    lock.lock();
    // Done is set under the lock and the waiter is notified: either Take waiting for the front, or
    // Forget waiting for a running job of its token.
    job.state = State::Done;
    if (callerWaiting)
        changed.notify_all();
}

DcmScanReadAhead::Job* DcmScanReadAhead::NextPending()
{
    // Only the first kAhead jobs are looked at: with 40 queued, indices 0 to 15. This keeps the
    // thread at most 16 results ahead of the front.
    const std::size_t reach = std::min(jobs.size(), kAhead);
    for (std::size_t i = 0; i < reach; ++i)
        if (jobs[i]->state == State::Pending)
            return jobs[i].get();
    return nullptr;
}

std::size_t DcmScanReadAhead::DoneWithinReach() const
{
    const std::size_t reach = std::min(jobs.size(), kAhead);
    std::size_t done = 0;
    for (std::size_t i = 0; i < reach; ++i)
        if (jobs[i]->state == State::Done)
            ++done;
    return done;
}

void DcmScanReadAhead::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Woken by Queue, Forget, Take and the destructor. Each wake-up rechecks stopping and then
    // looks again for a pending job within reach.
    while (!stopping) {
        if (Job* job = NextPending()) {
            ReadJob(lock, threadReader, *job);
            continue;
        }
        threadWaiting = true;
        changed.wait(lock);
        threadWaiting = false;
    }
}
