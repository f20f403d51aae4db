/*
 * Wraps one prepared statement handle with move-only ownership. Bind resets the statement and
 * binds values to placeholders in order. Run binds, steps through every row and resets. The column
 * readers convert the current row. Connection::Run drives Run on cached statements, and
 * Connection::Integer steps a one-off statement and reads one column.
 */
#include "SqliteStatement.h"

#include "StatusLog.h"

#include <QStringDecoder>

#include <sqlite3.h>

#include <cerrno>
#include <utility>

namespace tarnwick::sqlite {

Statement::~Statement()
{
    // Finalising a null handle does nothing, so an empty or moved-from statement needs no check.
    sqlite3_finalize(m_statement);
}

Statement::Statement(Statement&& other) noexcept : m_statement(std::exchange(other.m_statement, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The statement's own handle is finalised before taking the other's, so it is not leaked.
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

sqlite3* Statement::Connection() const
{
    return m_statement != nullptr ? sqlite3_db_handle(m_statement) : nullptr;
}

int Statement::Bind(const Values& values)
{
    if (m_statement == nullptr)
        return SQLITE_MISUSE;
    // A statement must be reset before it can be rebound. Clearing the bindings means placeholders
    // beyond the given values read as NULL: three placeholders with two values bind the third as
    // NULL.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    int index = 1;
    for (const Value& value : values) {
        int rc = SQLITE_OK;
        switch (value.kind) {
        case Value::Null:
            rc = sqlite3_bind_null(m_statement, index);
            break;
        case Value::Integer:
            rc = sqlite3_bind_int64(m_statement, index, value.number);
            break;
        case Value::Text:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Value may be destroyed before
            // the statement steps.
            rc = sqlite3_bind_text64(m_statement, index, value.text.data(), value.text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        if (rc != SQLITE_OK)
            return rc;
        ++index;
    }
    return SQLITE_OK;
}

int Statement::Step()
{
    return m_statement != nullptr ? sqlite3_step(m_statement) : SQLITE_MISUSE;
}

void Statement::Reset()
{
    if (m_statement != nullptr)
        sqlite3_reset(m_statement);
}

int Statement::Run(const Values& values, std::string* error)
{
    int rc = Bind(values);
    int lastErrno = 0;
    // Rows are discarded; the first step that returns neither a row nor done ends the loop with
    // that code. A failed bind skips stepping altogether.
    while (rc == SQLITE_OK) {
        // errno is cleared and captured around each step, so a file operation's system reason is
        // kept before later calls change errno.
        errno = 0;
        const int step = Step();
        lastErrno = errno;
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            rc = step;
    }
    if (rc != SQLITE_OK && error != nullptr)
        *error = status::ErrorText(Connection(), lastErrno);
    // The reset ends the statement's use of the database, so it holds no lock between runs.
    Reset();
    return rc;
}

int Statement::ColumnCount() const
{
    return m_statement != nullptr ? sqlite3_column_count(m_statement) : 0;
}

bool Statement::IsNull(int column) const
{
    // The column readers read the current row, so their results mean something only after Step
    // returned SQLITE_ROW.
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int Statement::Int(int column) const
{
    return sqlite3_column_int(m_statement, column);
}

std::int64_t Statement::Int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::string Statement::Utf8(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (text == nullptr)
        return {};
    // The length comes from sqlite3_column_bytes, taken after the text call, so the byte count
    // matches the text returned and embedded zero bytes are kept.
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
}

QString Statement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (text == nullptr)
        return {};
    // A stateless strict decoder: invalid UTF-8 yields the empty text rather than replacement
    // characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString wide = decoder(QByteArrayView(text, sqlite3_column_bytes(m_statement, column)));
    return decoder.hasError() ? QString() : wide;
}

} // namespace tarnwick::sqlite
