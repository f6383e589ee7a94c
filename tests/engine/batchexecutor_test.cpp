// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel batch: same files as a sequential run, results in order, pulled one at a time.

#include "engine/batchexecutor.h"
#include "jobwatch.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>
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
// budget runs alone. The first job to start is held until the other has either gone to sleep
// for memory or started too.
TEST_F(BatchExecutorTest, AJobThatWouldOverrunThePixelBudgetWaitsForMemory) {
    const struct {
        const char* name;
        std::int64_t budget;
        bool together;
    } cases[] = {
        {"room for one", 40 * 40 + 100, false},
        {"room for both", 2 * 40 * 40, true},
        {"smaller than one picture", 1000, false},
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
        executor.start(sourceFor(ins, {dir.path("q0.jpg"), dir.path("q1.jpg")}, &next));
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
