#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kevra {

// A set of pointers that iterates in insertion order, so that whatever walks it (ties in the
// focus rule, the order of group members) behaves the same on every run.
template <typename T>
class InsertionOrderedSet final {
public:
    using const_iterator = typename std::vector<T*>::const_iterator;

    bool Insert(T* value)
    {
        if (!m_index.insert(value).second)
            return false;
        m_items.push_back(value);
        return true;
    }
    bool Contains(const T* value) const { return m_index.count(const_cast<T*>(value)) > 0; }
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

private:
    std::vector<T*> m_items;
    std::unordered_set<T*> m_index;
};

template <typename T>
struct DirectedGraphNode {
    InsertionOrderedSet<T> incoming_;
    InsertionOrderedSet<T> outgoing_;
};

// Edges between objects that are not owned; an object without edges has empty sets.
template <typename T>
class DirectedGraph final {
public:
    using NodeSet = InsertionOrderedSet<T>;

    void AddConnection(T* from, T* to)
    {
        m_nodes[from].outgoing_.Insert(to);
        m_nodes[to].incoming_.Insert(from);
    }
    bool AreConnected(const T* from, const T* to) const
    {
        auto it = m_nodes.find(const_cast<T*>(from));
        return it != m_nodes.end() && it->second.outgoing_.Contains(to);
    }
    const NodeSet& GetIncoming(const T* node) const
    {
        auto it = m_nodes.find(const_cast<T*>(node));
        return it == m_nodes.end() ? kEmptySet : it->second.incoming_;
    }
    const NodeSet& GetOutgoing(const T* node) const
    {
        auto it = m_nodes.find(const_cast<T*>(node));
        return it == m_nodes.end() ? kEmptySet : it->second.outgoing_;
    }
    bool empty() const { return m_nodes.empty(); }

    static inline const NodeSet kEmptySet {};

private:
    std::unordered_map<T*, DirectedGraphNode<T>> m_nodes;
};

} // namespace kevra
