#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel {

// A contiguous sequence with room at both ends. An insertion or erasure moves the elements on
// its shorter side, so adding at or near the front of a long list costs what is added, not the
// list's length, as it would in a std::vector. Iterators are plain pointers; any insertion or
// erasure invalidates them. The elements' moves must not throw.
template <class T> class Devector {
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    // Room asked for at each end, beyond the elements.
    struct Room {
        size_type front = 0;
        size_type back = 0;
    };

    Devector() noexcept = default;
    // The others delegate to it, so that the destructor frees the storage when a copy throws.

    // Takes the elements over, with the room asked for around them.
    explicit Devector(std::vector<T>&& items, Room room = {}) : Devector() {
        allocate(items.size(), room);
        end_ = std::uninitialized_move(items.begin(), items.end(), begin_);
        items.clear();
    }

    Devector(std::initializer_list<T> items) : Devector(items.begin(), items.end()) {}

    template <std::input_iterator It> Devector(It first, It last) : Devector() {
        for (; first != last; ++first) {
            emplace_back(*first);
        }
    }

    Devector(const Devector& other) : Devector() {
        allocate(other.size(), {});
        end_ = std::uninitialized_copy(other.begin_, other.end_, begin_);
    }

    Devector(Devector&& other) noexcept
        : storage_(std::exchange(other.storage_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
          begin_(std::exchange(other.begin_, nullptr)), end_(std::exchange(other.end_, nullptr)) {}

    Devector& operator=(const Devector& other) {
        if (this != &other) {
            Devector copy(other);
            swap(copy);
        }
        return *this;
    }

    Devector& operator=(Devector&& other) noexcept {
        Devector gone(std::move(other));
        swap(gone);
        return *this;
    }

    ~Devector() { release(); }

    void swap(Devector& other) noexcept {
        std::swap(storage_, other.storage_);
        std::swap(capacity_, other.capacity_);
        std::swap(begin_, other.begin_);
        std::swap(end_, other.end_);
    }

    iterator begin() noexcept { return begin_; }
    iterator end() noexcept { return end_; }
    const_iterator begin() const noexcept { return begin_; }
    const_iterator end() const noexcept { return end_; }
    const_iterator cbegin() const noexcept { return begin_; }
    const_iterator cend() const noexcept { return end_; }
    T* data() noexcept { return begin_; }
    const T* data() const noexcept { return begin_; }

    size_type size() const noexcept { return static_cast<size_type>(end_ - begin_); }
    bool empty() const noexcept { return begin_ == end_; }
    size_type frontRoom() const noexcept { return static_cast<size_type>(begin_ - storage_); }
    size_type backRoom() const noexcept { return static_cast<size_type>(storage_ + capacity_ - end_); }
    size_type capacity() const noexcept { return capacity_; }

    T& operator[](size_type at) noexcept { return begin_[at]; }
    const T& operator[](size_type at) const noexcept { return begin_[at]; }
    T& front() noexcept { return *begin_; }
    const T& front() const noexcept { return *begin_; }
    T& back() noexcept { return end_[-1]; }
    const T& back() const noexcept { return end_[-1]; }

    // At least this much room at each end; the elements move only if either is short.
    void reserve(Room room) {
        if (frontRoom() < room.front || backRoom() < room.back) {
            relocate(begin_, 0, {std::max(room.front, frontRoom()), std::max(room.back, backRoom())});
        }
    }

    // Keeps the room, at the front as much as there was.
    void clear() noexcept {
        std::destroy(begin_, end_);
        end_ = begin_;
    }

    template <class... Args> T& emplace_back(Args&&... args) {
        T item(std::forward<Args>(args)...); // may refer to an element that growing would move
        if (backRoom() == 0) {
            std::construct_at(relocate(end_, 1, {frontRoom(), growth(1)}), std::move(item));
        } else {
            std::construct_at(end_, std::move(item));
            ++end_;
        }
        return back();
    }
    void push_back(T item) { emplace_back(std::move(item)); }

    template <class... Args> T& emplace_front(Args&&... args) {
        T item(std::forward<Args>(args)...);
        if (frontRoom() == 0) {
            std::construct_at(relocate(begin_, 1, {growth(1), backRoom()}), std::move(item));
        } else {
            std::construct_at(begin_ - 1, std::move(item));
            --begin_;
        }
        return front();
    }
    void push_front(T item) { emplace_front(std::move(item)); }

    iterator insert(const_iterator at, T item) {
        return insert(at, std::make_move_iterator(&item), std::make_move_iterator(&item + 1));
    }

    // Inserts [first, last) before `at`, moving the elements on the side with fewer of them.
    template <std::input_iterator It> iterator insert(const_iterator at, It first, It last) {
        if constexpr (!std::is_nothrow_constructible_v<T, std::iter_reference_t<It>> ||
                      !std::is_nothrow_assignable_v<T&, std::iter_reference_t<It>> ||
                      !std::derived_from<typename std::iterator_traits<It>::iterator_category,
                                         std::forward_iterator_tag>) {
            // Made first, so that a throwing copy leaves the sequence as it was, and read once.
            std::vector<T> items(first, last);
            return insert(at, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        } else {
            const auto count = static_cast<size_type>(std::distance(first, last));
            T* const pos = begin_ + (at - begin_);
            const auto before = static_cast<size_type>(pos - begin_);
            const auto after = static_cast<size_type>(end_ - pos);
            const bool front = before < after;
            if (count == 0) {
                return pos;
            }
            if (front && frontRoom() >= count) {
                openFront(pos, count, first);
                return pos - count;
            }
            if (!front && backRoom() >= count) {
                openBack(pos, count, first);
                return pos;
            }
            const Room room = front ? Room{growth(count), backRoom()} : Room{frontRoom(), growth(count)};
            T* const made = relocate(pos, count, room);
            std::uninitialized_copy(first, last, made);
            return made;
        }
    }

    iterator erase(const_iterator at) { return erase(at, at + 1); }

    // Closes the gap from the side with fewer elements, the front on a tie.
    iterator erase(const_iterator first, const_iterator last) {
        T* const from = begin_ + (first - begin_);
        T* const to = begin_ + (last - begin_);
        const auto count = static_cast<size_type>(to - from);
        if (count == 0) {
            return from;
        }
        // Erasing all of it leaves the room at the front, where it was made.
        if (from - begin_ <= end_ - to) {
            std::move_backward(begin_, from, to);
            std::destroy(begin_, begin_ + count);
            begin_ += count;
            return to;
        }
        std::move(to, end_, from);
        std::destroy(end_ - count, end_);
        end_ -= count;
        return from;
    }

    // Adds default elements at the back, or takes elements off it, until there are `count`.
    void resize(size_type count) {
        if (count < size()) {
            erase(begin_ + count, end_);
        } else if (count > size()) {
            const size_type more = count - size();
            if (backRoom() < more) {
                relocate(end_, 0, {frontRoom(), growth(more)});
            }
            std::uninitialized_value_construct(end_, end_ + more);
            end_ += more;
        }
    }

    // Adds default elements at the front, or takes elements off it, until there are `count`.
    void resizeFront(size_type count) {
        if (count < size()) {
            erase(begin_, end_ - count);
        } else if (count > size()) {
            const size_type more = count - size();
            if (frontRoom() < more) {
                relocate(begin_, 0, {growth(more), backRoom()});
            }
            std::uninitialized_value_construct(begin_ - more, begin_);
            begin_ -= more;
        }
    }

    friend bool operator==(const Devector& a, const Devector& b) { return std::ranges::equal(a, b); }
    friend bool operator==(const Devector& a, std::span<const T> b) { return std::ranges::equal(a, b); }

    template <class Pred> friend size_type erase_if(Devector& items, Pred pred) {
        const auto kept = std::remove_if(items.begin(), items.end(), pred);
        const auto count = static_cast<size_type>(items.end() - kept);
        items.erase(kept, items.end());
        return count;
    }

private:
    // Room a full end grows by: as much as there is, so that adding one at a time costs a
    // constant per element.
    size_type growth(size_type needed) const noexcept { return std::max({needed, size(), size_type(8)}); }

    void allocate(size_type count, Room room) {
        capacity_ = room.front + count + room.back;
        storage_ = capacity_ ? std::allocator<T>().allocate(capacity_) : nullptr;
        begin_ = end_ = storage_ + room.front;
    }

    void release() noexcept {
        std::destroy(begin_, end_);
        if (storage_) {
            std::allocator<T>().deallocate(storage_, capacity_);
        }
    }

    // Moves the elements into fresh storage with `room` around them and an unmade gap of `gap`
    // at `pos`, which the caller fills at once. Returns the gap's start.
    T* relocate(T* pos, size_type gap, Room room) {
        Devector moved;
        moved.allocate(size() + gap, room);
        T* const made = std::uninitialized_move(begin_, pos, moved.begin_);
        moved.end_ = std::uninitialized_move(pos, end_, made + gap);
        swap(moved);
        return made;
    }

    // Shifts [begin_, pos) `count` places to the front and fills the opening from `first`.
    template <class It> void openFront(T* pos, size_type count, It first) {
        T* const to = begin_ - static_cast<difference_type>(count);
        const auto before = static_cast<size_type>(pos - begin_);
        if (before >= count) {
            std::uninitialized_move(begin_, begin_ + count, to);
            std::move(begin_ + count, pos, begin_);
            begin_ = to;
            std::copy_n(first, count, pos - count);
        } else {
            std::uninitialized_move(begin_, pos, to);
            It rest = std::next(first, static_cast<difference_type>(count - before));
            std::uninitialized_copy(first, rest, to + before);
            std::copy(rest, std::next(rest, static_cast<difference_type>(before)), begin_);
            begin_ = to;
        }
    }

    // Shifts [pos, end_) `count` places to the back and fills the opening from `first`.
    template <class It> void openBack(T* pos, size_type count, It first) {
        const auto after = static_cast<size_type>(end_ - pos);
        if (after >= count) {
            std::uninitialized_move(end_ - count, end_, end_);
            std::move_backward(pos, end_ - count, end_);
            end_ += count;
            std::copy_n(first, count, pos);
        } else {
            It rest = std::next(first, static_cast<difference_type>(after));
            std::uninitialized_move(pos, end_, pos + count);
            std::uninitialized_copy(rest, std::next(rest, static_cast<difference_type>(count - after)), end_);
            std::copy(first, rest, pos);
            end_ += count;
        }
    }

    T* storage_ = nullptr;
    size_type capacity_ = 0;
    T* begin_ = nullptr;
    T* end_ = nullptr;
};

} // namespace orvel
