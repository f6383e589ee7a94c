// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel batch: same files as a sequential run, results in order, pulled one at a time.

#include "engine/batch/batchexecutor.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/base/workmemory.h"
#include "engine/batch/memoryroom.h"
#include "jobwatch.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using pv::BatchExecutor;
using pv::BatchJob;
using pv::BatchResult;
using Stage = pv::JobStage;

QByteArray hashOf(const QString& path) {
    return QCryptographicHash::hash(pvtest::readBytes(path), QCryptographicHash::Sha1);
}

class BatchExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        pvtest::ensureCoreApplication();
        // Pictures of different sizes, so that files finish out of order.
        for (int i = 0; i < 8; ++i) {
            const int side = (i % 3 == 0) ? 400 : 40 + i;
            const QString name = QStringLiteral("in%1.png").arg(i);
            ASSERT_TRUE(pvtest::makeTestPicture(side, side, i + 1).save(dir.path(name)));
            inputs.push_back(dir.path(name));
        }
    }

    // Jobs for inputs in order, each written to outputs[i].
    BatchExecutor::JobSource sourceFor(const std::vector<QString>& ins,
                                       const std::vector<QString>& outs, int* next) {
        return [ins, outs, next]() -> std::optional<BatchJob> {
            if (*next >= int(ins.size())) return std::nullopt;
            BatchJob job;
            job.input = ins[*next];
            job.output = outs[*next];
            job.tag = *next;
            ++*next;
            return job;
        };
    }

    pvtest::ScratchDir dir;
    std::vector<QString> inputs;
};

TEST_F(BatchExecutorTest, ResultsComeInJobOrderAndMatchASequentialRun) {
    std::vector<QString> seqOut, parOut;
    QDir(dir.path()).mkdir("seq");
    QDir(dir.path()).mkdir("par");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        seqOut.push_back(dir.path(QStringLiteral("seq/%1.jpg").arg(i)));
        parOut.push_back(dir.path(QStringLiteral("par/%1.jpg").arg(i)));
    }
    int next = 0;
    BatchExecutor::runToCompletion(sourceFor(inputs, seqOut, &next), [](const BatchResult&) {}, 1);

    next = 0;
    std::vector<qint64> order;
    BatchExecutor::runToCompletion(
        sourceFor(inputs, parOut, &next),
        [&](const BatchResult& r) {
            EXPECT_TRUE(r.result.ok()) << r.result.description.toStdString();
            order.push_back(r.job.tag);
        },
        4);
    ASSERT_EQ(order.size(), inputs.size());
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], qint64(i));
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(hashOf(seqOut[i]), hashOf(parOut[i]));
}

TEST_F(BatchExecutorTest, TheLaterOfTwoJobsSharingAnOutputWins) {
    // A big picture first and a tiny one second: run freely, the tiny one would finish first
    // and be overwritten by the big one.
    const QString shared = dir.path("shared.jpg");
    const std::vector<QString> ins = {inputs[0], inputs[1], inputs[3], inputs[2]};
    const std::vector<QString> outs = {shared, shared, dir.path("x.jpg"), shared};
    int next = 0;
    BatchExecutor::runToCompletion(sourceFor(ins, outs, &next), [](const BatchResult&) {}, 4);

    int again = 0;
    const QString alone = dir.path("alone.jpg");
    BatchExecutor::runToCompletion(sourceFor({inputs[2]}, {alone}, &again),
                                   [](const BatchResult&) {}, 1);
    EXPECT_EQ(hashOf(shared), hashOf(alone));
}

TEST_F(BatchExecutorTest, AJobWritingAnEarlierJobsInputWaitsForIt) {
    // Job 1 overwrites the picture that job 0 reads: job 0 must have read it first. Job 0 is
    // held before it reads anything until job 1 has written, should job 1 run alongside it.
    // A gray picture, as an earlier page is: only a page of ours may be written over.
    const QImage gray = QImage(inputs[0]).convertToFormat(QImage::Format_Grayscale8);
    const QString victim = dir.path("victim.png");
    ASSERT_TRUE(gray.save(victim));
    const QString before = dir.path("before.png");
    ASSERT_TRUE(gray.save(before));
    pv::ConversionSettings png;
    png.format = pv::OutputFormat::Png;
    std::vector<BatchJob> jobs(2);
    jobs[0] = {victim, dir.path("from-victim.png"), png, 0, {}, {}, {}, {}};
    jobs[1] = {inputs[4], victim, png, 1, {}, {}, {}, {}};
    pvtest::JobWatch watch;
    watch.holdAt(0, Stage::Started);
    watch.onStage = [&](const BatchJob& job, Stage stage) {
        if (job.tag == 1 && stage == Stage::Ended) watch.release(0);
    };
    {
        BatchExecutor executor;
        executor.setMaxJobs(4);
        std::size_t next = 0;
        QObject::connect(&executor, &BatchExecutor::fileFinished,
                         [](const BatchResult& r) { EXPECT_TRUE(r.result.ok()); });
        QEventLoop loop;
        QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
        executor.start([&]() -> std::optional<BatchJob> {
            if (next >= jobs.size()) return std::nullopt;
            return jobs[next++];
        });
        // Dispatch is decided at once: job 1 must be waiting, so job 0 may go on.
        EXPECT_FALSE(watch.reached(1, Stage::Dispatched));
        if (!watch.reached(1, Stage::Dispatched)) watch.release(0);
        if (executor.isRunning()) loop.exec();
    }
    EXPECT_GT(watch.position(1, Stage::Dispatched), watch.position(0, Stage::Ended));
    EXPECT_EQ(watch.expiredHolds(), 0);
    int n = 0;
    const QString expected = dir.path("expected.png");
    BatchExecutor::runToCompletion(
        [&]() -> std::optional<BatchJob> {
            if (n++) return std::nullopt;
            return BatchJob{before, expected, png, 0, {}, {}, {}, {}};
        },
        [](const BatchResult&) {}, 1);
    EXPECT_EQ(hashOf(dir.path("from-victim.png")), hashOf(expected));
}

TEST_F(BatchExecutorTest, PullsOnlyWhenAWorkerIsFree) {
    // The window reads each row's settings when the row starts, so the executor must not
    // drain the source ahead of its workers.
    BatchExecutor executor;
    executor.setMaxJobs(2);
    int next = 0, finished = 0;
    std::vector<QString> outs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        outs.push_back(dir.path(QStringLiteral("o%1.jpg").arg(i)));
    QObject::connect(&executor, &BatchExecutor::fileFinished, [&](const BatchResult&) {
        ++finished;
    });
    QEventLoop loop;
    QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
    executor.start(sourceFor(inputs, outs, &next));
    EXPECT_EQ(next, 2);  // one job per worker, nothing read ahead
    loop.exec();
    EXPECT_EQ(finished, int(inputs.size()));
}

TEST_F(BatchExecutorTest, NoDispatchAndNoNewResultWhileAResultIsBeingHandled) {
    // The window shows a report from inside the result handler, in a nested event loop.
    BatchExecutor executor;
    executor.setMaxJobs(3);
    int next = 0, calls = 0, depth = 0, maxDepth = 0;
    std::vector<QString> outs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        outs.push_back(dir.path(QStringLiteral("r%1.jpg").arg(i)));
    auto inner = sourceFor(inputs, outs, &next);
    bool inHandler = false;
    std::vector<qint64> order;
    QObject::connect(&executor, &BatchExecutor::fileFinished, [&](const BatchResult& r) {
        order.push_back(r.job.tag);
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        inHandler = true;
        QEventLoop modal;
        QTimer::singleShot(30, &modal, &QEventLoop::quit);
        modal.exec();
        inHandler = false;
        --depth;
    });
    QEventLoop loop;
    QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
    executor.start([&]() -> std::optional<BatchJob> {
        EXPECT_FALSE(inHandler) << "a job was handed out while a result was being handled";
        ++calls;
        return inner();
    });
    loop.exec();
    EXPECT_EQ(maxDepth, 1);
    ASSERT_EQ(order.size(), inputs.size());
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], qint64(i));
}

TEST_F(BatchExecutorTest, StopHandsOutNothingMoreAndFinishes) {
    BatchExecutor executor;
    executor.setMaxJobs(1);  // one in flight: what stop leaves running is known
    int next = 0, results = 0;
    std::vector<QString> outs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        outs.push_back(dir.path(QStringLiteral("s%1.jpg").arg(i)));
    auto inner = sourceFor(inputs, outs, &next);
    int pulledAtStop = -1;
    QObject::connect(&executor, &BatchExecutor::fileFinished, [&](const BatchResult& r) {
        ++results;
        EXPECT_TRUE(r.result.ok());
        if (results == 1) {
            executor.stop();
            pulledAtStop = next;
        }
    });
    QEventLoop loop;
    QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
    executor.start(inner);
    loop.exec();
    EXPECT_FALSE(executor.isRunning());
    EXPECT_EQ(pulledAtStop, 1);
    EXPECT_EQ(next, 1);  // nothing pulled after the stop
    EXPECT_EQ(results, 1);
    // Every file handed out was either written whole or not at all; no temporary files.
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << f.toStdString();
}

// Abort, as when the window closes or Ctrl+C comes: a file in flight (held before its picture
// is read) ends without a page and is not counted as converted.
TEST_F(BatchExecutorTest, AbortEndsTheFilesInFlightWithoutWritingThem) {
    pvtest::JobWatch watch;
    watch.holdAt(0, Stage::Started);
    BatchExecutor executor;
    executor.setMaxJobs(1);
    int next = 0;
    std::vector<QString> outs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        outs.push_back(dir.path(QStringLiteral("a%1.jpg").arg(i)));
    std::vector<BatchResult> results;
    QObject::connect(&executor, &BatchExecutor::fileFinished,
                     [&](const BatchResult& r) { results.push_back(r); });
    QEventLoop loop;
    QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
    executor.start(sourceFor(inputs, outs, &next));
    ASSERT_TRUE(watch.waitFor(0, Stage::Started));
    executor.abort();
    watch.release(0);
    if (executor.isRunning()) loop.exec();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].result.cancelled);
    EXPECT_FALSE(results[0].result.ok());
    EXPECT_EQ(next, 1);  // nothing handed out after the abort
    EXPECT_EQ(QDir(dir.path()).entryList({"a*.jpg"}, QDir::Files | QDir::Hidden), QStringList());
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << f.toStdString();
}

// The destructor aborts: the finished first file's page stays, the second file, in flight
// (held until the run is cancelled), leaves nothing.
TEST_F(BatchExecutorTest, DestroyingARunningExecutorLeavesNoPartialFiles) {
    std::vector<QString> outs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        outs.push_back(dir.path(QStringLiteral("d%1.jpg").arg(i)));
    int next = 0;
    pvtest::JobWatch watch;
    watch.holdAt(1, Stage::Started);
    {
        BatchExecutor executor;
        executor.setMaxJobs(1);
        std::vector<qint64> delivered;
        QObject::connect(&executor, &BatchExecutor::fileFinished,
                         [&](const BatchResult& r) { delivered.push_back(r.job.tag); });
        executor.start(sourceFor(inputs, outs, &next));
        QElapsedTimer waited;
        waited.start();
        while ((delivered.empty() || !watch.reached(1, Stage::Started)) && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(watch.reached(1, Stage::Started));
        EXPECT_EQ(delivered, std::vector<qint64>{0});
    }
    EXPECT_EQ(watch.expiredHolds(), 0) << "the second file was never cancelled";
    ASSERT_TRUE(QFile::exists(outs[0]));
    EXPECT_FALSE(QImage(outs[0]).isNull());
    for (std::size_t i = 1; i < outs.size(); ++i)
        EXPECT_FALSE(QFile::exists(outs[i])) << outs[i].toStdString();
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << f.toStdString();
}

// A job whose picture would overrun the pixel budget waits for the pixels of the jobs in
// flight to be given back; one that fits runs alongside them; one larger than the whole
// budget runs alone. An Outline page weighs its page's pixels too. The first job to start is
// held until the other has either gone to sleep for memory or started too.
TEST_F(BatchExecutorTest, AJobThatWouldOverrunThePixelBudgetWaitsForMemory) {
    using pv::PageStyle;
    const struct {
        const char* name;
        std::int64_t budget;
        bool together;
        PageStyle style = PageStyle::Filter;
        int maxSide = 0;
    } cases[] = {
        {"room for one", 40 * 40 + 100, false},
        {"room for both", 2 * 40 * 40, true},
        {"smaller than one picture", 1000, false},
        {"Outline pages, room for two filter pages", 2 * 40 * 40, false, PageStyle::Outlines},
        {"Outline pages, room for both", 4 * 40 * 40, true, PageStyle::Outlines},
        {"small Outline pages", 2 * 40 * 40 + 2 * 20 * 20, true, PageStyle::Outlines, 20},
    };
    QImage square = pvtest::makeTestPicture(40, 40, 9);
    const std::vector<QString> ins = {dir.path("p0.png"), dir.path("p1.png")};
    for (const QString& in : ins) ASSERT_TRUE(square.save(in));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pvtest::JobWatch watch;
        watch.holdAt(0, Stage::Started);
        watch.holdAt(1, Stage::Started);
        std::mutex m;
        int started = 0;
        watch.onStage = [&](const BatchJob&, Stage stage) {
            std::lock_guard lock(m);
            if (stage == Stage::WaitingForMemory || (stage == Stage::Started && ++started == 2))
                watch.releaseAll();
        };
        BatchExecutor executor;
        executor.setMaxJobs(2);
        executor.setPixelBudget(c.budget);
        int next = 0;
        int ok = 0;
        QObject::connect(&executor, &BatchExecutor::fileFinished,
                         [&](const BatchResult& r) { ok += r.result.ok(); });
        QEventLoop loop;
        QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
        executor.start([&, source = sourceFor(ins, {dir.path("q0.jpg"), dir.path("q1.jpg")},
                                               &next)] {
            std::optional<BatchJob> job = source();
            if (job) {
                job->settings.page.style = c.style;
                job->settings.page.maxSide = c.maxSide;
            }
            return job;
        });
        if (executor.isRunning()) loop.exec();
        EXPECT_EQ(ok, 2);
        EXPECT_EQ(watch.expiredHolds(), 0);
        // Which job got the pixels first is up to the workers.
        const int start0 = watch.position(0, Stage::Started), end0 = watch.position(0, Stage::Ended);
        const int start1 = watch.position(1, Stage::Started), end1 = watch.position(1, Stage::Ended);
        const bool overlapped = start0 < end1 && start1 < end0;
        EXPECT_EQ(overlapped, c.together);
        const bool waited =
            watch.reached(0, Stage::WaitingForMemory) || watch.reached(1, Stage::WaitingForMemory);
        EXPECT_EQ(waited, !c.together);
    }
}

// The buffers a worker keeps after a huge photo count against the budget until they are used
// again or given back. When a small job gets the first huge photo's buffers while the next huge
// photo comes, counting only pixels in flight would start the huge one at once and grow a second
// set of huge buffers; it waits for the small job instead, and takes those buffers over. (When
// the huge photo asks first, it takes the kept buffers itself and need not wait.)
TEST_F(BatchExecutorTest, BuffersKeptAfterAHugePhotoCountAgainstTheBudget) {
    // Photos 0 and 3 are 400 x 400, 1 and 2 about 40 x 40: room for one big and one small.
    const std::vector<QString> ins = {inputs[0], inputs[1], inputs[2], inputs[3]};
    std::vector<QString> outs;
    for (int i = 0; i < 4; ++i) outs.push_back(dir.path(QStringLiteral("k%1.jpg").arg(i)));
    pvtest::JobWatch watch;
    watch.holdAt(0, Stage::Ended);    // until the small job has its own buffers
    watch.holdAt(1, Stage::Started);  // until the big photo is done, so its buffers are kept
    watch.holdAt(2, Stage::Started);  // until the second big photo has started or waits
    watch.onStage = [&](const BatchJob& job, Stage stage) {
        if (job.tag == 1 && stage == Stage::Started) watch.release(0);
        if (job.tag == 0 && stage == Stage::Ended) watch.release(1);
        if (job.tag == 3 && (stage == Stage::WaitingForMemory || stage == Stage::Started))
            watch.release(2);
    };
    BatchExecutor executor;
    executor.setMaxJobs(2);
    executor.setPixelBudget(400 * 400 + 42 * 42);
    int next = 0, ok = 0;
    QObject::connect(&executor, &BatchExecutor::fileFinished,
                     [&](const BatchResult& r) { ok += r.result.ok(); });
    QEventLoop loop;
    QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
    executor.start(sourceFor(ins, outs, &next));
    if (executor.isRunning()) loop.exec();
    EXPECT_EQ(ok, 4);
    EXPECT_EQ(watch.expiredHolds(), 0);
    const bool tookKeptBuffers = watch.position(3, Stage::Started) < watch.position(2, Stage::Started);
    const bool waitedForSmallJob = watch.reached(3, Stage::WaitingForMemory) &&
                                   watch.position(3, Stage::Started) > watch.position(2, Stage::Ended);
    EXPECT_TRUE(tookKeptBuffers || waitedForSmallJob)
        << "the second big photo ran beside the small job holding the first one's buffers";
}

// The budget follows the memory the process may take, wherever the bound is: a limit set with
// ulimit -v or -d leaves room for fewer pictures at once than the machine's memory would.
TEST(PixelBudget, FollowsTheProcessLimits) {
    constexpr std::int64_t kRoom = std::int64_t{1} << 30;
    for (const auto& [resource, used] : {std::pair{RLIMIT_AS, "VmSize"}, std::pair{RLIMIT_DATA, "VmData"}}) {
        SCOPED_TRACE(used);
        const char* const field = used;
        const int limitKind = resource;
        const int rc = pvtest::runInChild([field, limitKind] {
            std::int64_t inUse = -1;
            QFile status(QStringLiteral("/proc/self/status"));
            if (!status.open(QIODevice::ReadOnly)) return 3;
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith(QByteArray(field) + ':'))
                    inUse = line.mid(int(std::strlen(field)) + 1).trimmed().split(' ')[0].toLongLong() * 1024;
            if (inUse < 0) return 3;
            const rlimit limit{rlim_t(inUse + kRoom), RLIM_INFINITY};
            if (::setrlimit(limitKind, &limit) != 0) return 3;
            const std::int64_t budget = BatchExecutor::defaultPixelBudget();
            // About six bytes a pixel, with some of the room left to the rest of the process.
            if (budget > kRoom / 6) return 1;
            if (budget < kRoom / 2 / 6) return 2;
            return 0;
        });
        EXPECT_EQ(rc, 0) << "1: the budget is larger than the limit allows; 2: far smaller";
    }
}

// Where each bound is read: MemAvailable, the limits less what the process uses, and the memory
// limits of its control group and of the groups above it, less what they use beyond their page
// cache (cgroup v2, and v1's memory controller).
TEST(PixelBudget, ComesFromTheTightestBoundOnMemory) {
    constexpr std::int64_t MiB = std::int64_t{1} << 20;
    const QByteArray meminfo = "MemTotal:       16384000 kB\nMemAvailable:    4194304 kB\n";
    const QByteArray status = "Name:\tpencilvane-cli\nVmSize:\t  524288 kB\nVmData:\t  262144 kB\n";
    const auto mib = [](std::int64_t n) { return QByteArray::number(n * MiB); };
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> files;  // below the scratch folder
        std::optional<std::int64_t> asLimit, dataLimit;
        std::optional<std::int64_t> addressSpace, data, group;
    };
    const Case cases[] = {
        {"no limits: free memory alone", {{"proc/self/cgroup", "0::/\n"}}, {}, {}, {}, {}, {}},
        {"ulimit -v and -d", {}, 2048 * MiB, 1024 * MiB, 1536 * MiB, 768 * MiB, {}},
        {"cgroup v2, its page cache taken back first",
         {{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"cg/user.slice/memory.max", "max\n"},
          {"cg/user.slice/app.scope/memory.max", mib(1024) + '\n'},
          {"cg/user.slice/app.scope/memory.current", mib(512) + '\n'},
          {"cg/user.slice/app.scope/memory.stat",
           "anon 1000\nactive_file " + mib(100) + "\ninactive_file " + mib(100) + "\nshmem 5\n"}},
         {}, {}, {}, {}, 712 * MiB},
        {"cgroup v2, a parent's limit tighter",
         {{"proc/self/cgroup", "0::/a/b\n"},
          {"cg/a/b/memory.max", mib(2048)},
          {"cg/a/b/memory.current", mib(100)},
          {"cg/a/memory.max", mib(512)},
          {"cg/a/memory.current", mib(256)}},
         {}, {}, {}, {}, 256 * MiB},
        {"cgroup v2, a container's own group mounted as the root",
         {{"proc/self/cgroup", "0::/docker/0123abc\n"},
          {"cg/memory.max", mib(800)},
          {"cg/memory.current", "0"}},
         {}, {}, {}, {}, 800 * MiB},
        {"cgroup v1",
         {{"proc/self/cgroup", "5:cpu,cpuacct:/\n4:memory:/jobs/x\n0::/\n"},
          {"cg/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"cg/memory/jobs/x/memory.limit_in_bytes", mib(1024)},
          {"cg/memory/jobs/x/memory.usage_in_bytes", mib(300)},
          {"cg/memory/jobs/x/memory.stat", "cache 7\ntotal_active_file " + mib(100) + "\n"}},
         {}, {}, {}, {}, 824 * MiB},
        {"the tightest of all",
         {{"proc/self/cgroup", "0::/\n"}, {"cg/memory.max", mib(3000)}, {"cg/memory.current", "0"}},
         4096 * MiB, {}, 3584 * MiB, {}, 3000 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pvtest::ScratchDir dir;
        QDir(dir.path()).mkpath("proc/self");
        QDir(dir.path()).mkpath("cg");
        ASSERT_TRUE(pvtest::writeBytes(dir.path("proc/meminfo"), meminfo));
        ASSERT_TRUE(pvtest::writeBytes(dir.path("proc/self/status"), status));
        for (const auto& [name, bytes] : c.files) {
            QDir().mkpath(QFileInfo(dir.path(name)).path());
            ASSERT_TRUE(pvtest::writeBytes(dir.path(name), bytes));
        }
        pv::MemorySources sources;
        sources.proc = dir.path("proc");
        sources.cgroupRoot = dir.path("cg");
        const std::optional<std::int64_t> asLimit = c.asLimit, dataLimit = c.dataLimit;
        sources.softLimit = [asLimit, dataLimit](int resource) {
            return resource == RLIMIT_AS ? asLimit : resource == RLIMIT_DATA ? dataLimit : std::nullopt;
        };
        const pv::MemoryRoom room = pv::readMemoryRoom(sources);
        EXPECT_EQ(room.available, 4096 * MiB);
        EXPECT_EQ(room.addressSpace, c.addressSpace);
        EXPECT_EQ(room.data, c.data);
        EXPECT_EQ(room.group, c.group);
        const std::int64_t least = std::min({room.available.value_or(INT64_MAX),
                                             room.addressSpace.value_or(INT64_MAX),
                                             room.data.value_or(INT64_MAX),
                                             room.group.value_or(INT64_MAX)});
        EXPECT_EQ(BatchExecutor::pixelBudgetFor(room), least / 4 * 3 / 6);
    }
    // 4 GB of room leaves three quarters to pictures at six bytes a pixel: two of the largest
    // the loader takes at once (twelve 16384 x 16384 photos at -j8 needed 12 GB).
    pv::MemoryRoom room;
    room.available = 4096 * MiB;
    EXPECT_EQ(BatchExecutor::pixelBudgetFor(room), 2 * pv::kMaxPicturePixels);
    room.group = 0;
    EXPECT_EQ(BatchExecutor::pixelBudgetFor(room), 1) << "no room: one file at a time";
}

// The workers make a book's sheet as the page's style asks: an Outline page traced into paths,
// a filter page a picture.
TEST_F(BatchExecutorTest, BookSheetsOfOutlinePagesAreTraced) {
    for (const pv::PageStyle style : {pv::PageStyle::Filter, pv::PageStyle::Outlines}) {
        int n = 0;
        BatchResult got;
        BatchExecutor::runToCompletion(
            [&]() -> std::optional<BatchJob> {
                if (n++) return std::nullopt;
                BatchJob job;
                job.input = inputs[0];
                job.output = dir.path("p.jpg");
                job.settings.page.style = style;
                job.book = pv::Paper::A4;
                return job;
            },
            [&](const BatchResult& r) { got = r; }, 1);
        ASSERT_TRUE(got.result.ok()) << got.result.description.toStdString();
        ASSERT_FALSE(got.sheet.isNull());
        EXPECT_EQ(got.sheet.traced, style == pv::PageStyle::Outlines);
    }
}

TEST_F(BatchExecutorTest, ResultsCarryScaledPicturesWhenAsked) {
    int n = 0;
    BatchResult got;
    BatchExecutor::runToCompletion(
        [&]() -> std::optional<BatchJob> {
            if (n++) return std::nullopt;
            BatchJob job{inputs[0], dir.path("p.jpg"), {}, 0, QSize(100, 50), {}, {}, {}};
            return job;
        },
        [&](const BatchResult& r) { got = r; }, 1);
    ASSERT_TRUE(got.result.ok());
    EXPECT_EQ(got.sourcePreview.size(), QSize(50, 50));
    EXPECT_EQ(got.resultPreview.size(), QSize(50, 50));
}

}  // namespace

namespace {

// Finished files wait for a slow first one to be handed on in order; they are bounded like
// the files in flight, instead of piling up while the slow one decodes.
TEST_F(BatchExecutorTest, FinishedFilesWaitingBehindASlowOneAreBounded) {
    const QString slow = dir.path("slow.png");
    QImage big(6000, 6000, QImage::Format_Grayscale8);
    big.fill(200);
    ASSERT_TRUE(big.save(slow));
    const int jobs = 2;
    const int total = 200;
    int pulled = 0;
    int pulledBeforeFirst = -1;
    BatchExecutor::runToCompletion(
        [&]() -> std::optional<BatchJob> {
            if (pulled >= total) return std::nullopt;
            BatchJob job;
            job.input = pulled == 0 ? slow : inputs[1];
            job.output = dir.path(QStringLiteral("out%1.png").arg(pulled));
            job.settings.format = pv::OutputFormat::Png;
            job.tag = pulled++;
            return job;
        },
        [&](const BatchResult& r) {
            EXPECT_TRUE(r.result.ok()) << r.result.description.toStdString();
            if (r.job.tag == 0) pulledBeforeFirst = pulled;
        },
        jobs);
    EXPECT_EQ(pulled, total);
    EXPECT_GE(pulledBeforeFirst, 1);
    EXPECT_LE(pulledBeforeFirst, jobs * (1 + BatchExecutor::kWaitingPerJob));
}

// A job the caller refused at dispatch fails as given, without touching its files.
TEST_F(BatchExecutorTest, ARefusedJobFailsWithoutBeingRead) {
    pv::ConversionResult refused;
    refused.failedStep = pv::ConversionStep::Save;
    refused.errorNumber = 76;
    refused.description = QStringLiteral("Folder does not exist. Please select another folder.");
    int n = 0;
    BatchResult got;
    BatchExecutor::runToCompletion(
        [&]() -> std::optional<BatchJob> {
            if (n++) return std::nullopt;
            BatchJob job;
            job.input = inputs[0];
            job.output = dir.path("never.jpg");
            job.refusal = refused;
            return job;
        },
        [&](const BatchResult& r) { got = r; }, 1);
    EXPECT_EQ(got.result.failedStep, pv::ConversionStep::Save);
    EXPECT_EQ(got.result.description, refused.description);
    EXPECT_FALSE(QFile::exists(dir.path("never.jpg")));
}

}  // namespace
