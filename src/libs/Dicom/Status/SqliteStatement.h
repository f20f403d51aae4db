#pragma once
// A prepared SQLite statement that owns its handle: bind values, step, read columns. Finalised
// when it goes out of scope.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick::sqlite {

// One value bound to a statement placeholder. Texts are UTF-8 and owned by the value, so a
// write can wait in a queue after its caller has returned.
struct Value {
    enum Kind { Null, Integer, Text };
    Kind kind = Null;
    std::int64_t number = 0;
    std::string text;

    static Value Int(std::int64_t value) { return {Integer, value, {}}; }
    static Value Str(std::string value) { return {Text, 0, std::move(value)}; }
};
using Values = std::vector<Value>;

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* statement) : m_statement(statement) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* Handle() const { return m_statement; }
    sqlite3* Connection() const;

    // Resets the statement and binds values to placeholders 1 to n; SQLITE_OK or the bind error.
    int Bind(const Values& values);
    // SQLITE_ROW, SQLITE_DONE or the error code.
    int Step();
    void Reset();
    // Binds values and steps to the end, discarding rows; the statement is reset afterwards so it
    // holds no lock. SQLITE_OK or the error code of the step; error (when given) receives the
    // error text of a failure, with the system's reason when a file operation failed.
    int Run(const Values& values, std::string* error = nullptr);

    int ColumnCount() const;
    bool IsNull(int column) const;
    int Int(int column) const;
    std::int64_t Int64(int column) const;
    // The whole UTF-8 text of a column; NULL reads as the empty text.
    std::string Utf8(int column) const;
    // The same as wide text; NULL or a value that is not valid UTF-8 reads as the empty text.
    QString Text(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace tarnwick::sqlite
