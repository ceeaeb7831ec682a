#pragma once
// A set of message ids (UIDL) kept compactly: a mailbox of a million
// messages has a million of them, and a std::set of strings would spend over
// a hundred bytes on each. Here an id costs its own bytes plus five: all ids
// sit one after the other in one buffer, each behind a length byte, and a
// sorted list of offsets into it serves the look-ups.
//
// Ids are added in any order; the set sorts itself and drops repeats the
// first time it is read after an addition (ids added in ascending order, as
// a saved state has them, need no sorting). Reading therefore may change the
// set's inner order: a set being filled or read on one thread must not be
// read on another at the same time.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TSeenIds {
public:
    // The longest id a server may give (RFC 1939).
    static constexpr std::size_t MaxIdBytes = 70;

    TSeenIds() = default;
    TSeenIds(std::initializer_list<std::string_view> Ids);

    // Adds Id; an empty one, or one longer than MaxIdBytes, is not taken.
    // False when it was not taken (also when the buffer is full).
    bool insert(std::string_view Id);
    template <class Iterator>
    void insert(Iterator First, Iterator Last) {
        for (; First != Last; ++First) insert(std::string_view(*First));
    }
    // Room for Count ids of about Bytes bytes in all.
    void reserve(std::size_t Count, std::size_t Bytes);

    std::size_t count(std::string_view Id) const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    void clear();

    // Walks the ids in ascending byte order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;
        const_iterator() = default;
        std::string_view operator*() const { return FSet->At((*FOffsets)[FIndex]); }
        const_iterator& operator++() {
            ++FIndex;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++FIndex;
            return before;
        }
        bool operator==(const const_iterator& Other) const { return FIndex == Other.FIndex; }
        bool operator!=(const const_iterator& Other) const { return FIndex != Other.FIndex; }

    private:
        friend class TSeenIds;
        const_iterator(const TSeenIds* Set, const std::vector<std::uint32_t>* Offsets, std::size_t Index)
            : FSet(Set), FOffsets(Offsets), FIndex(Index) {}
        const TSeenIds* FSet = nullptr;
        const std::vector<std::uint32_t>* FOffsets = nullptr;
        std::size_t FIndex = 0;
    };
    const_iterator begin() const;
    const_iterator end() const;

    friend bool operator==(const TSeenIds& A, const TSeenIds& B);
    friend bool operator==(const TSeenIds& A, const std::set<std::string>& B);
    friend bool operator==(const std::set<std::string>& A, const TSeenIds& B) { return B == A; }

private:
    std::string_view At(std::uint32_t Offset) const;
    // Sorts the offsets and drops repeated ids, if an addition has left
    // them out of order.
    void Normalize() const;

    mutable std::string FBytes;                  // length byte, then the id, for each id
    mutable std::vector<std::uint32_t> FOffsets;  // where each id begins in FBytes
    mutable bool FSorted = true;                 // FOffsets is ascending by id, without repeats
};
