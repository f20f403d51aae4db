#pragma once
// Reads the files the folder walk will check next on a thread of its own, in the walk's order,
// while the walk registers the files before them: on a fast medium reading each file is half of
// the scan's work. The thread only reads and parses (no toolkit objects, no log lines, nothing
// of the scan's state); the walk takes each result in turn, builds the dataset and decides on
// it as if it had read the file itself. The thread keeps only a few results ahead, so the
// reads stay in order (optical media) and memory stays small.
#include "DcmScanFileReader.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DcmScanReadAhead {
public:
    // tags: what the quick reader reads (see DcmScanFileReader).
    explicit DcmScanReadAhead(const std::vector<DcmTagKey>& tags);
    // Stops the thread; results not taken are dropped.
    ~DcmScanReadAhead();
    DcmScanReadAhead(const DcmScanReadAhead&) = delete;
    DcmScanReadAhead& operator=(const DcmScanReadAhead&) = delete;

    // The files the walk of one folder will check, in order. They are next in line, before any
    // file queued earlier: the walk finishes this folder first. Returns the folder's token.
    int Queue(const std::vector<std::string>& paths);
    // Drops whatever of the folder's files was not taken (a walk that stopped early).
    void Forget(int token);

    enum class Result {
        NotQueued, // path is not next in line: the caller reads it itself
        Read,      // dataset holds the file's attributes, syntax its transfer syntax
        Left,      // the quick reader leaves this file to the toolkit
        Refused,   // the quick reader refused it outright (see DcmScanFileReader): never load it
    };
    // The result for path, built into dataset (empty on entry). A file next in line that the
    // thread has not begun is read here; while the thread reads it, the files after it are.
    // refusal, when given, receives the reason of a refused file.
    Result Take(const std::string& path, DcmItem& dataset, E_TransferSyntax& syntax,
                const char** refusal = nullptr);

private:
    enum class State { Pending, Running, Done };
    struct Job {
        std::string path;
        int token = 0;
        State state = State::Pending;
        bool read = false;
        DcmScanFileReader::Parsed parsed;
    };

    // Results read ahead of the walk at most; the thread starts again when half are taken.
    static constexpr std::size_t kAhead = 16;

    void Run();
    // The first job within reach that nobody reads yet; null when there is none.
    Job* NextPending();
    std::size_t DoneWithinReach() const;
    // Reads job with reader outside the lock (lock held on entry and exit).
    void ReadJob(std::unique_lock<std::mutex>& lock, DcmScanFileReader& reader, Job& job);
    std::unique_ptr<Job> NewJob();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Job>> jobs; // in the order the walk takes them
    // Taken jobs, kept with their buffers for the next ones (all on the walk's thread).
    std::vector<std::unique_ptr<Job>> spare;
    bool stopping = false;
    bool threadWaiting = false;
    bool callerWaiting = false;
    int lastToken = 0;
    DcmScanFileReader threadReader;
    DcmScanFileReader callerReader;
    std::thread thread;
};
