#pragma once

#include <platform/ui/table_view.h>

#include <any>
#include <vector>

// Gives a table view its row count from an array; the owner's delegate makes the cells and
// the owner reloads the table after replacing the items. The table holds its data source
// weakly: the owner keeps this object.
class QVTableViewDataSource final : public platform::ui::TableViewDataSource {
public:
    const std::vector<std::any>& items() const { return m_items; }
    // Copied: changing the caller's array later does not change the rows.
    void setItems(std::vector<std::any> items) { m_items = std::move(items); }
    long numberOfRowsInTableView(platform::ui::TableView&) override { return static_cast<long>(m_items.size()); }

private:
    std::vector<std::any> m_items;
};
