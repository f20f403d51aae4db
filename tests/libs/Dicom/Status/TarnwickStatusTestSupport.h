#pragma once
// Small helpers of the status database tests: a fresh database file per test and direct SQL on
// it, so the tests check what is really in the file rather than what the class reads back.
#include "TarnwickLanguage.h"
#include "TarnwickLog.h"
#include "TarnwickStatus.h"
#include "TestSupport.h"

#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/spi/logevent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QString>
#include <mutex>
#include <string>
#include <vector>

namespace statustest {

// A direct connection for set-up and inspection.
class RawDb {
public:
    explicit RawDb(const std::string& path)
    {
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_busy_timeout(m_db, 30000);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* get() const { return m_db; }

    void Exec(const std::string& sql) const
    {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

    // The first column of every row, as text ("<null>" for NULL).
    std::vector<std::string> Column(const std::string& sql) const
    {
        std::vector<std::string> result;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            result.emplace_back(text ? text : "<null>");
        }
        sqlite3_finalize(statement);
        return result;
    }

    std::string Value(const std::string& sql) const
    {
        const auto column = Column(sql);
        return column.empty() ? std::string("<no row>") : column.front();
    }

    long long Count(const std::string& sql) const { return std::stoll(Value(sql)); }

private:
    sqlite3* m_db = nullptr;
};

// Collects the messages of the program logger (and of its children) while it is attached.
class CapturingAppender : public dcmtk::log4cplus::Appender {
public:
    ~CapturingAppender() override { destructorImpl(); }
    void close() override {}
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    // The messages at level and above.
    std::vector<std::string> Messages(int level)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> selected;
        for (size_t i = 0; i < m_messages.size(); ++i)
            if (m_levels[i] >= level)
                selected.push_back(m_messages[i]);
        return selected;
    }
    bool Contains(const std::string& text)
    {
        for (const auto& message : Messages())
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(event.getMessage().c_str());
        m_levels.push_back(event.getLogLevel());
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<int> m_levels;
};

// Attaches a capturing appender to the program logger for the life of the object.
class LogCapture {
public:
    LogCapture() : m_shared(m_appender = new CapturingAppender)
    {
        tarnwick::Log().addAppender(m_shared);
        tarnwick::Log().setLogLevel(OFLogger::TRACE_LOG_LEVEL);
    }
    ~LogCapture() { tarnwick::Log().removeAppender(m_shared); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    CapturingAppender& operator*() const { return *m_appender; }
    CapturingAppender* operator->() const { return m_appender; }

private:
    CapturingAppender* m_appender = nullptr;
    dcmtk::log4cplus::SharedAppenderPtr m_shared;
};

// Every test works on its own file in its own folder.
class TarnwickStatusTest : public ::testing::Test {
protected:
    std::string DbPath() const { return m_dir.file("tarnwick.db"); }
    QString DbPathW() const { return QString::fromStdString(DbPath()); }

    // A handle initialised on the test's file, with the built-in English texts.
    TarnwickStatus& Status()
    {
        if (!m_initialised) {
            EXPECT_TRUE(m_status.Initialize(DbPathW(), false, nullptr));
            m_initialised = true;
        }
        return m_status;
    }

    testsupport::TempDir m_dir;
    CTarnwickLanguage m_language;
    TarnwickStatus m_status{&m_language, nullptr};
    bool m_initialised = false;
};

} // namespace statustest
