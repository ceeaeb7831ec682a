// The listing worker on its own (no window, no session): a stop ends it
// wherever it comes, also when nothing changes after it.

#include <QtTest>
#include <chrono>
#include <thread>

#include "ListWorker.h"

class ListWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        StopListing = false;
        TopDone = true;  // the worker clears it once it starts on message 1
    }

    // "beforeRequestRuns": the stop comes while the TOP request is handed
    // over but has not run yet; the request then sends nothing, no reply
    // comes and no flag changes after the worker begins to wait.
    // "whileWaiting": the stop comes while the worker waits for the reply.
    void stopEndsTheWorker_data() {
        QTest::addColumn<bool>("beforeRequestRuns");
        QTest::newRow("before the handed-over request runs") << true;
        QTest::newRow("while waiting for the reply") << false;
    }
    void stopEndsTheWorker() {
        QFETCH(bool, beforeRequestRuns);
        TlistMessages worker;
        worker.FCount = 3;
        worker.Resume();
        // No events are handled here, so the hand-over waits to be run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (TopDone && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QVERIFY(!TopDone);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the hand-over is posted
        if (!beforeRequestRuns) {
            QCoreApplication::processEvents();  // the request runs; the worker waits for TopDone
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QVERIFY(!worker.Finished());
        }
        StopListing = true;
        QTRY_VERIFY_WITH_TIMEOUT(worker.Finished(), 2000);
        QCOMPARE(CurrentMessage.load(), 1);
    }
};

QTEST_GUILESS_MAIN(ListWorkerTest)
#include "ListWorkerTest.moc"
