#pragma once

#include <platform/base/assert.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

// Trees of nodes addressed by index paths (the sidebar's folders), and reordering. The
// caller says how to reach a node's children (`childrenOf(node)`, a vector of nodes); nodes
// compare with their own ==.
using QVIndexPath = std::vector<std::size_t>;

// Depth first, preorder: the first equal node wins.
template <typename Node, typename Children>
std::optional<QVIndexPath> qv_indexPathOfNodeAmongNodes(const Node& node, const std::vector<Node>& nodes, Children&& childrenOf)
{
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i] == node)
            return QVIndexPath { i };
        const auto& children = childrenOf(nodes[i]);
        if (!children.empty()) {
            if (auto inner = qv_indexPathOfNodeAmongNodes(node, children, childrenOf)) {
                inner->insert(inner->begin(), i);
                return inner;
            }
        }
    }
    return std::nullopt;
}

template <typename Node, typename Children>
std::optional<QVIndexPath> qv_indexPathOfNode(const std::vector<Node>& tree, const std::optional<Node>& node, Children&& childrenOf)
{
    if (!node)
        return std::nullopt;
    return qv_indexPathOfNodeAmongNodes(*node, tree, childrenOf);
}

template <typename Node, typename Children>
std::optional<Node> qv_nodeAtIndexPathPosition(const std::vector<Node>& nodes, const QVIndexPath& path, std::size_t position, Children&& childrenOf)
{
    if (position >= path.size() || path[position] >= nodes.size())
        return std::nullopt;
    const Node& node = nodes[path[position]];
    if (position + 1 == path.size())
        return node;
    return qv_nodeAtIndexPathPosition(childrenOf(node), path, position + 1, childrenOf);
}

template <typename Node, typename Children>
std::optional<Node> qv_nodeAtIndexPath(const std::vector<Node>& tree, const std::optional<QVIndexPath>& path, Children&& childrenOf)
{
    if (!path)
        return std::nullopt;
    return qv_nodeAtIndexPathPosition(tree, *path, 0, childrenOf);
}

// Every element equal to the object removed, then the object inserted at `index`, which
// counts in the array after the removal and must not pass its end.
template <typename T>
std::vector<T> qv_moveObjectToIndex(const std::vector<T>& array, const T& object, std::size_t index)
{
    std::vector<T> result;
    result.reserve(array.size() + 1);
    for (const auto& element : array) {
        if (!(element == object))
            result.push_back(element);
    }
    KEVRA_ASSERT(index <= result.size(), "qv_moveObject:toIndex: index beyond the end");
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(index), object);
    return result;
}

template <typename T>
std::vector<T> qv_arrayByRemovingFirstObject(const std::vector<T>& array)
{
    if (array.empty())
        return array;
    return std::vector<T>(array.begin() + 1, array.end());
}
