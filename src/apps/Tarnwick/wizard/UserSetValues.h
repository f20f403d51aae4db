#pragma once
// The values the user set on a wizard page (typed into a cell, or given by the accession-number
// button), by content item and attribute. Such a value is marked as changed even when it equals
// the medium's own: it goes out because the user set it. A reset forgets it.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <set>
#include <utility>

class DcmMediaContentItem;

namespace tarnwick::app {

class UserSetValues {
public:
    void Set(const DcmMediaContentItem* item, const DcmTagKey& tag) { m_values.emplace(item, tag); }
    void Forget(const DcmMediaContentItem* item, const DcmTagKey& tag) { m_values.erase({item, tag}); }
    // Every value of the item.
    void Forget(const DcmMediaContentItem* item)
    {
        for (auto it = m_values.begin(); it != m_values.end();)
            it = it->first == item ? m_values.erase(it) : std::next(it);
    }
    bool Has(const DcmMediaContentItem* item, const DcmTagKey& tag) const { return m_values.count({item, tag}) > 0; }
    void Clear() { m_values.clear(); }

private:
    std::set<std::pair<const DcmMediaContentItem*, DcmTagKey>> m_values;
};

} // namespace tarnwick::app
