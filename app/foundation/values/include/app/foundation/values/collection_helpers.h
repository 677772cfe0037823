#pragma once

#include <platform/base/assert.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

// Changed copies of dictionaries, arrays and sets; the receiver is never modified.

// A given entry replaces the entry of the same key.
template <typename K, typename V>
std::map<K, V> qv_dictionaryByAddingEntriesFromDictionary(const std::map<K, V>& dictionary, const std::map<K, V>& entries)
{
    std::map<K, V> result = dictionary;
    for (const auto& [key, value] : entries)
        result.insert_or_assign(key, value);
    return result;
}

template <typename K, typename V, typename Keys>
std::map<K, V> qv_dictionaryByRemovingEntriesForKeys(const std::map<K, V>& dictionary, const Keys& keys)
{
    std::map<K, V> result = dictionary;
    for (const auto& key : keys)
        result.erase(key);
    return result;
}

template <typename T>
std::vector<T> qv_arrayByRemovingObjectsInArray(const std::vector<T>& array, const std::vector<T>& objects)
{
    std::vector<T> result;
    result.reserve(array.size());
    for (const auto& element : array) {
        if (std::find(objects.begin(), objects.end(), element) == objects.end())
            result.push_back(element);
    }
    return result;
}

template <typename T>
std::set<T> qv_setByRemovingObjectsInArray(const std::set<T>& set, const std::vector<T>& objects)
{
    std::set<T> result = set;
    for (const auto& element : objects)
        result.erase(element);
    return result;
}

// Keys and values swapped, for reading a constant table backwards. Two keys with equal
// values are a broken precondition.
template <typename K, typename V>
std::map<V, K> qv_flip(const std::map<K, V>& dictionary)
{
    std::map<V, K> result;
    for (const auto& [key, value] : dictionary) {
        bool inserted = result.emplace(value, key).second;
        KEVRA_ASSERT(inserted, "qv_flip: two keys hold the same value");
    }
    return result;
}
