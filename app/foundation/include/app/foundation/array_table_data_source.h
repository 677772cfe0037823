#pragma once

#include <any>
#include <vector>

// What a data source needs of a table: nothing yet but its identity; the platform's table view
// will stand here once it exists.
class QVTableViewProtocol {
public:
    virtual ~QVTableViewProtocol() = default;
};

class QVTableViewDataSourceProtocol {
public:
    virtual ~QVTableViewDataSourceProtocol() = default;
    virtual long numberOfRowsInTableView(const QVTableViewProtocol& tableView) const = 0;
};

// Gives a table its row count from an array; the owner's delegate makes the cells and the
// owner reloads the table after replacing the items.
class QVTableViewDataSource final : public QVTableViewDataSourceProtocol {
public:
    const std::vector<std::any>& items() const { return m_items; }
    // Copied: changing the caller's array later does not change the rows.
    void setItems(std::vector<std::any> items) { m_items = std::move(items); }
    long numberOfRowsInTableView(const QVTableViewProtocol&) const override { return static_cast<long>(m_items.size()); }

private:
    std::vector<std::any> m_items;
};
