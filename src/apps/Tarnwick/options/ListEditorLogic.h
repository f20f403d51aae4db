#pragma once
// The rules every list-valued setting shares, without a widget: what Add and an edit accept
// (no two entries with the same key), what an edit does to the entry's place, removal of the
// selected entries, reset, and moving an entry up or down. Lists with rules of their own
// (stations, forwarding rules) keep the same vocabulary in their own classes.
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::app {

enum class ListEditResult {
    Done,
    Duplicate,   // another entry has the same key; nothing changed
    NoSuchEntry, // the index names no entry; nothing changed
};

template <typename Record>
class ListEditorLogic {
public:
    // The key that must be unique in the list (an empty function: no duplicate check).
    using KeyFunction = std::function<QString(const Record&)>;
    // Told after an entry was replaced (old, new) so that settings naming it can follow.
    using ReplacedFunction = std::function<void(const Record& before, const Record& after)>;

    struct Options {
        KeyFunction key;
        // An edited entry goes to the end of its list (lists whose order means nothing).
        bool editMovesToEnd = true;
        ReplacedFunction replaced;
    };

    ListEditorLogic(std::vector<Record> records, Options options)
        : m_records(std::move(records)), m_options(std::move(options))
    {
    }

    const std::vector<Record>& Records() const { return m_records; }

    ListEditResult Add(const Record& record)
    {
        if (HasKey(record, -1))
            return ListEditResult::Duplicate;
        m_records.push_back(record);
        return ListEditResult::Done;
    }

    // Replaces the entry at index; a duplicate key is refused and the old entry kept.
    ListEditResult Replace(std::size_t index, const Record& record)
    {
        if (index >= m_records.size())
            return ListEditResult::NoSuchEntry;
        if (HasKey(record, static_cast<long>(index)))
            return ListEditResult::Duplicate;
        const Record before = m_records[index];
        if (m_options.editMovesToEnd) {
            m_records.erase(m_records.begin() + static_cast<long>(index));
            m_records.push_back(record);
        } else {
            m_records[index] = record;
        }
        if (m_options.replaced)
            m_options.replaced(before, record);
        return ListEditResult::Done;
    }

    // The index of the first entry that match accepts; nothing when none does.
    template <typename Match>
    std::optional<std::size_t> FindFirst(Match match) const
    {
        const auto it = std::find_if(m_records.begin(), m_records.end(), match);
        if (it == m_records.end())
            return std::nullopt;
        return static_cast<std::size_t>(it - m_records.begin());
    }

    // Replaces the first entry that match accepts, as Replace does.
    template <typename Match>
    ListEditResult ReplaceFirst(Match match, const Record& record)
    {
        const std::optional<std::size_t> index = FindFirst(match);
        return index ? Replace(*index, record) : ListEditResult::NoSuchEntry;
    }

    // Where the entry edited from index stands after a successful Replace.
    std::size_t PlaceAfterEdit(std::size_t index) const
    {
        return m_options.editMovesToEnd ? m_records.size() - 1 : index;
    }

    // Adds the record (no index) or replaces the entry at index; where the entry stands then,
    // nothing when it was refused.
    // An entry confirmed unchanged stays where it is.
    std::optional<std::size_t> Put(std::optional<std::size_t> index, const Record& record)
    {
        if (index && *index < m_records.size() && m_records[*index] == record)
            return index;
        if (!index)
            return Add(record) == ListEditResult::Done ? std::optional<std::size_t>(m_records.size() - 1) : std::nullopt;
        return Replace(*index, record) == ListEditResult::Done ? std::optional<std::size_t>(PlaceAfterEdit(*index))
                                                               : std::nullopt;
    }

    // The entry at index, nothing for none (an entry dialog's former entry).
    std::optional<Record> At(std::optional<std::size_t> index) const
    {
        if (!index || *index >= m_records.size())
            return std::nullopt;
        return m_records[*index];
    }

    // Removes the entries at the given indexes (any order; repeated or unknown ones ignored).
    void Remove(std::vector<std::size_t> indexes)
    {
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
            if (*it < m_records.size())
                m_records.erase(m_records.begin() + static_cast<long>(*it));
    }

    void Reset() { m_records.clear(); }

    // Moves the entry one place up (delta -1) or down (+1); false at either end.
    bool Move(std::size_t index, int delta)
    {
        const long target = static_cast<long>(index) + delta;
        if (index >= m_records.size() || target < 0 || target >= static_cast<long>(m_records.size()))
            return false;
        std::swap(m_records[index], m_records[static_cast<std::size_t>(target)]);
        return true;
    }

private:
    bool HasKey(const Record& record, long except) const
    {
        if (!m_options.key)
            return false;
        const QString key = m_options.key(record);
        for (std::size_t i = 0; i < m_records.size(); ++i)
            if (static_cast<long>(i) != except && m_options.key(m_records[i]) == key)
                return true;
        return false;
    }

    std::vector<Record> m_records;
    Options m_options;
};

} // namespace tarnwick::app
