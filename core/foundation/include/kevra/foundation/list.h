#pragma once

#include <cstddef>

namespace kevra {

// A node of an intrusive circular doubly linked list. A node is either self-linked or
// in exactly one ring; a list's ring includes the list's own head node.
class ListNode final {
public:
    ListNode() : next(this), prev(this) {}
    ListNode(ListNode&& other) noexcept : next(this), prev(this) { TakePlaceOf(other); }
    ListNode& operator=(ListNode&& other) noexcept
    {
        if (&other != this) {
            Unlink();
            TakePlaceOf(other);
        }
        return *this;
    }
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;
    ~ListNode() { Unlink(); }

    static void Link(ListNode* first, ListNode* second)
    {
        first->next = second;
        second->prev = first;
    }

    bool IsLinked() const { return next != this; }

    void Unlink()
    {
        if (!IsLinked())
            return;
        Link(prev, next);
        next = prev = this;
    }

    // Moves this node out of wherever it is and in front of `node`.
    void InsertBefore(ListNode* node)
    {
        Link(prev, next);
        ListNode* before = node->prev;
        Link(before, this);
        Link(this, node);
    }

    ListNode* next;
    ListNode* prev;

private:
    void TakePlaceOf(ListNode& other)
    {
        if (!other.IsLinked())
            return;
        Link(other.prev, this);
        Link(this, other.next);
        other.next = other.prev = &other;
    }
};

// A list of elements of T that embed a ListNode. The list owns none of its elements; an
// element is reached from its node by the node's byte offset inside T.
template <typename T>
class LinkedListBase {
public:
    LinkedListBase() = default;
    LinkedListBase(const LinkedListBase&) = delete;
    LinkedListBase& operator=(const LinkedListBase&) = delete;
    ~LinkedListBase()
    {
        while (m_head.IsLinked())
            m_head.prev->Unlink();
    }

    bool IsEmpty() const { return !m_head.IsLinked(); }
    T* Front() const { return IsEmpty() ? nullptr : FromNode(m_head.next); }
    T* Back() const { return IsEmpty() ? nullptr : FromNode(m_head.prev); }

protected:
    // The offset is learnt from the first element appended, so no object is ever faked.
    void PushBackNode(T* element, ListNode* node)
    {
        if (!m_offsetKnown) {
            m_offset = reinterpret_cast<const char*>(node) - reinterpret_cast<const char*>(element);
            m_offsetKnown = true;
        }
        if (m_head.prev == node)
            return;
        node->InsertBefore(&m_head);
    }
    T* NextOf(const ListNode* node) const { return node->next == &m_head ? nullptr : FromNode(node->next); }
    T* FromNode(ListNode* node) const { return reinterpret_cast<T*>(reinterpret_cast<char*>(node) - m_offset); }

    ListNode m_head;
    std::ptrdiff_t m_offset = 0;
    bool m_offsetKnown = false;
};

template <typename T, ListNode T::*member>
class LinkedList final : public LinkedListBase<T> {
public:
    // Appends `element`, moving it out of any list it was in; nothing when it is already last.
    void PushBack(T* element) { this->PushBackNode(element, &(element->*member)); }
    // The element after `element` in this list, or null after the last one.
    T* Next(T* element) const { return this->NextOf(&(element->*member)); }
    static void Remove(T* element) { (element->*member).Unlink(); }
};

} // namespace kevra
