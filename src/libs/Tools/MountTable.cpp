/*
 * Reads this process's mount table from /proc/self/mountinfo and turns each line into a
 * MountEntry. ReadMountTable opens the file, ReadWholeFile reads all of it from the start, and
 * ParseMountInfo splits each line into space-separated fields, finds the "-" that ends the
 * optional fields and decodes escapes in the text fields. FindMountAt then searches the parsed
 * table for a cleaned path.
 */
#include "MountTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>

#include <cerrno>

namespace tarnwick {

namespace {

// mountinfo escapes space, tab, newline and backslash as a backslash and three octal digits.
QByteArray Unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Three digits must follow, and the first is at most 3 so the value fits in a byte: "\040"
        // gives (0<<6)|(4<<3)|0 = 32, a space. A backslash with fewer digits after it is copied as
        // it is.
        if (c == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.append(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                         (field[i + 3] - '0')));
            // Skips the digits; the loop's ++i passes the last one.
            i += 3;
        } else {
            out.append(c);
        }
    }
    return out;
}

bool ParseNumber(const QByteArray& text, unsigned& value)
{
    bool ok = false;
    value = text.toUInt(&ok, 10);
    return ok;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(const QByteArray& text)
{
    std::vector<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        qsizetype separator = -1;
        // Fields 0 to 5 are fixed; the number of optional fields after them varies, so the
        // separator is searched for.
        for (qsizetype i = 6; i < fields.size(); ++i) {
            if (fields[i] == "-") {
                separator = i;
                break;
            }
        }
        // Type and source must follow the separator. A blank line, such as the one after the final
        // newline, has no separator and is skipped.
        if (separator < 0 || fields.size() < separator + 3)
            continue;
        MountEntry entry;
        unsigned id = 0;
        unsigned parent = 0;
        const QList<QByteArray> device = fields[2].split(':');
        if (!ParseNumber(fields[0], id) || !ParseNumber(fields[1], parent) || device.size() != 2 ||
            !ParseNumber(device[0], entry.major) || !ParseNumber(device[1], entry.minor))
            continue;
        entry.id = static_cast<int>(id);
        entry.parentId = static_cast<int>(parent);
        entry.root = QString::fromUtf8(Unescape(fields[3]));
        const QByteArray mountPoint = Unescape(fields[4]);
        entry.mountPoint = QString::fromUtf8(mountPoint);
        // fromUtf8 replaces invalid bytes, so a path that does not survive the round trip is
        // marked as one no QString can name.
        entry.validPath = entry.mountPoint.toUtf8() == mountPoint;
        entry.fileSystem = QString::fromUtf8(Unescape(fields[separator + 1]));
        entry.source = QString::fromUtf8(Unescape(fields[separator + 2]));
        entries.push_back(std::move(entry));
    }
    return entries;
}

QByteArray ReadWholeFile(int fd)
{
    QByteArray text;
    // Rewinding lets a descriptor that stays open be read again on each poll.
    if (lseek(fd, 0, SEEK_SET) < 0)
        return {};
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0) {
            // An interrupted read is retried; any other error drops what was read.
            if (errno == EINTR)
                continue;
            return {};
        }
        text.append(buffer, n);
    }
    return text;
}

std::vector<MountEntry> ReadMountTable()
{
    const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const QByteArray text = ReadWholeFile(fd);
    close(fd);
    return ParseMountInfo(text);
}

const MountEntry* FindMountAt(const std::vector<MountEntry>& table, const QString& mountPoint)
{
    // cleanPath drops a trailing slash, so "/mnt/usb/" matches "/mnt/usb".
    const QString wanted = QDir::cleanPath(mountPoint);
    // The table lists mounts in the order they were made, so the last match is on top.
    const MountEntry* found = nullptr;
    for (const MountEntry& entry : table) {
        if (entry.validPath && entry.mountPoint == wanted)
            found = &entry;
    }
    return found;
}

} // namespace tarnwick
