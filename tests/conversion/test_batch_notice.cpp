// The end of a long batch is told to the desktop while the window is not active:
// batches with fake encoders, a private session bus and a stand-in notification
// service (fakes/fakenotifyd) that records what it is told.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "conversion/batch_notice.h"
#include "conversion/conversion_fixture.h"
#include "main/wizard.h"
#include "platform/qt/notify.h"

using namespace vk;

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;

// One private session bus for this test program, started when a test first needs it
// and stopped after the last test. The toolkit connects to the session bus once per
// process, so the bus must outlive every test.
class SessionBus : public ::testing::Environment {
public:
    static std::string Address() {
        if (!daemon_) {
            daemon_ = std::make_unique<QProcess>();
            daemon_->setProgram("dbus-daemon");
            daemon_->setArguments({"--session", "--nofork", "--print-address"});
            daemon_->start();
            if (!daemon_->waitForStarted(10000)) return "";
            while (!daemon_->canReadLine() && daemon_->waitForReadyRead(10000)) {
            }
            address_ = daemon_->readLine().trimmed().toStdString();
            setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        }
        return address_;
    }
    static bool Started() { return daemon_ != nullptr; }
    void TearDown() override {
        if (!daemon_) return;
        daemon_->terminate();
        daemon_->waitForFinished(5000);
        daemon_.reset();
    }

private:
    static inline std::unique_ptr<QProcess> daemon_;
    static inline std::string address_;
};
// NOLINTNEXTLINE(cppcoreguidelines-owning-memory): GoogleTest owns its environments
::testing::Environment* const sessionBus = ::testing::AddGlobalTestEnvironment(new SessionBus);

class BatchNoticeTest : public ConversionFixture {
protected:
    void SetUp() override {
        ConversionFixture::SetUp();
        if (WithBus()) {
            ASSERT_NE(SessionBus::Address(), "") << "no session bus (dbus-daemon)";
        }
        const std::string tools = AppFolder() + "tools";
        fs::remove(tools);
        MakeDirs(tools);
        for (const char* name : {"dffmpeg.exe", "dmencoder.exe", "dcscript.exe"})
            fs::create_symlink(FakesDir() + "/fakeencoder", tools + "/" + name);
        WriteFile(tools + "/wmcmd.vbs", "' script\n");
        record_ = Temp() / "notices";
        CreateForm();
        app.jobs = 1;
        music_ = Temp() / "music/";
        app.destfolder = Temp() / "out/";
        SetFormat("ffmpeg", "-vn -b:a $abrk", "mp3");
        SetQuality(8, "Stereo");
        // Two converted, one failed; the first takes its time.
        SetFiles({{Source("1.wav", {"sleep:400", "output:one"}), music_},
                  {Source("2.wav", {"out:cannot encode\\n", "exit:3"}), music_},
                  {Source("3.wav", {"output:three"}), music_}});
        F().ShowWindow();
    }
    void TearDown() override {
        SetBatchNoticeAfterMs(-1);
        if (service_) {
            service_->terminate();
            service_->waitForFinished(5000);
        }
        ConversionFixture::TearDown();
    }

    virtual bool WithBus() const { return true; }

    std::string Source(const std::string& relative, const std::vector<std::string>& script) {
        std::string text;
        for (const std::string& line : script) text += line + "\n";
        WriteFile(music_ + relative, text);
        return music_ + relative;
    }

    // Starts the stand-in service and waits until it holds its name.
    void StartService() {
        service_ = std::make_unique<QProcess>();
        service_->setProgram(QString::fromStdString(FakesDir() + "/fakenotifyd"));
        service_->setArguments({QString::fromStdString(record_)});
        service_->start();
        ASSERT_TRUE(service_->waitForStarted(10000));
        ASSERT_TRUE(PumpUntil([&] { return service_->canReadLine() || !service_->isOpen(); }, 10s));
        ASSERT_EQ(service_->readLine().trimmed().toStdString(), "ready");
    }

    // The notifications the service has recorded, once a last one sent now has arrived:
    // the bus keeps the order of one sender's messages, so any notification the batch
    // sent is in the record by then.
    std::vector<std::string> Notices() {
        DesktopNotify("end of test", "-");
        const std::string last = "\tend of test\t-";
        std::vector<std::string> lines;
        PumpUntil(
            [&] {
                lines.clear();
                if (!fs::exists(record_)) return false;
                const std::string text = ReadFile(record_);
                for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
                     start = end + 1)
                    lines.push_back(text.substr(start, end - start));
                return !lines.empty() && lines.back().size() >= last.size() &&
                       lines.back().compare(lines.back().size() - last.size(), last.size(), last) ==
                           0;
            },
            10s);
        EXPECT_FALSE(lines.empty()) << "the service never heard the last notification";
        if (!lines.empty()) lines.pop_back();
        return lines;
    }

    // Makes the window active, or another window of the program the active one.
    void SetWindowActive(bool active) {
        if (active) {
            QApplication::setActiveWindow(F().Widget());
        } else {
            other_.setWindowTitle("another window");
            other_.show();
            QApplication::setActiveWindow(&other_);
        }
        ASSERT_TRUE(PumpUntil([&] { return F().Widget()->isActiveWindow() == active; }, 5s));
    }

    void Convert() {
        ShowListStep();
        F().button2.Click();
    }

    std::string record_, music_;
    std::unique_ptr<QProcess> service_;
    QWidget other_;
};

// The notice comes only for a batch longer than the threshold that ends while the
// window is not active; the threshold is lowered or raised around the 400 ms batch.
TEST_F(BatchNoticeTest, ALongBatchEndingInTheBackgroundIsNoticed) {
    StartService();
    const struct {
        const char* name;
        int64_t afterMs;
        bool active;
        bool noticed;
    } cases[] = {
        {"longer, window inactive", 200, false, true},
        {"longer, window active", 200, true, false},
        {"shorter, window inactive", 60000, false, false},
    };
    const std::string notice = app.apptitle + "\tFinished\t2 files converted, 1 failed.";
    ASSERT_EQ(app.apptitle, "Varnalo Kesh 1.3.1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record_);
        fs::remove_all(app.destfolder);  // no question about outputs there already
        messages.clear();
        SetBatchNoticeAfterMs(c.afterMs);
        SetWindowActive(c.active);
        Convert();
        ASSERT_EQ(app.batch.jobs, 3);
        ASSERT_EQ(app.batch.unconverted, 1);
        EXPECT_EQ(Notices(),
                  c.noticed ? std::vector<std::string>{notice} : std::vector<std::string>{});
        // "Finished" is shown as ever.
        EXPECT_EQ(MessageTexts(),
                  std::vector<std::string>{"Finished\n1 of 3 files could not be converted.\n"
                                           "Point at a marked row to see why."});
        F().button1.Click();  // Back
    }
}

// With the bus but no notification service the batch ends as ever, at once; a
// service that comes later hears nothing of it.
TEST_F(BatchNoticeTest, WithoutAServiceNothingHappensAndNothingWaits) {
    SetBatchNoticeAfterMs(200);
    SetWindowActive(false);
    QElapsedTimer clock;
    clock.start();
    Convert();
    const qint64 took = clock.elapsed();
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"Finished\n1 of 3 files could not be converted.\n"
                                       "Point at a marked row to see why."});
    // Three fake jobs take well under a second; a call waiting for its answer would
    // hold the end for the bus's timeout of 25 s.
    EXPECT_LT(took, 10000);
    StartService();
    EXPECT_EQ(Notices(), std::vector<std::string>{});
}

// No session bus at all (its address names no socket): the batch ends as ever, at once.
// The toolkit keeps the first session bus of a process, so this runs only in a process
// of its own, as ctest runs each test.
class NoBusTest : public BatchNoticeTest {
protected:
    void SetUp() override {
        if (SessionBus::Started()) GTEST_SKIP() << "a session bus is in use in this process";
        bus_ = Temp() / "no-bus";
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus_).c_str(), 1);
        set_ = true;
        BatchNoticeTest::SetUp();
    }
    void TearDown() override {
        if (!set_) return;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        BatchNoticeTest::TearDown();
    }
    bool set_ = false;
    bool WithBus() const override { return false; }
    std::string bus_;
};

TEST_F(NoBusTest, WithoutABusNothingHappensAndNothingWaits) {
    ASSERT_FALSE(fs::exists(bus_));
    SetBatchNoticeAfterMs(200);
    SetWindowActive(false);
    QElapsedTimer clock;
    clock.start();
    Convert();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"Finished\n1 of 3 files could not be converted.\n"
                                       "Point at a marked row to see why."});
    EXPECT_TRUE(app.batch.ranToEnd);
}

}  // namespace
