// The process-wide instance of a service: created on first use, deleted by DestroyInstance, created anew
// by a later GetInstance.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

// How an instance is made, and what runs before it is unpublished. Specialise it for a service that takes
// constructor arguments or that drains its work first.
template <typename Tag>
struct SingletonTraits {
    using Type = Tag;
    static Type* Create() { return new Type(); }
    static void Drain(Type&) {}
};

// Tag names the instance: one type may have several (the task queues). A service whose constructor is
// private befriends Singleton<Tag> or its traits.
template <typename Tag>
class Singleton {
public:
    using Type = typename SingletonTraits<Tag>::Type;

    static Type* GetInstance() {
        Type* instance = slot_.load();
        if (instance != nullptr) return instance;
        std::lock_guard<std::mutex> lock(mutex_);
        if (slot_.load() == nullptr) slot_ = SingletonTraits<Tag>::Create();
        return slot_.load();
    }

    // Whether the instance exists, without creating it.
    static bool HasInstance() { return slot_.load() != nullptr; }

    // Drained while still reachable, so work that reaches for the instance meanwhile finds it refusing
    // instead of a new one; then deleted under the creation lock. Nothing when absent.
    static void DestroyInstance() {
        Type* instance = slot_.load();
        if (instance == nullptr) return;
        SingletonTraits<Tag>::Drain(*instance);
        std::lock_guard<std::mutex> lock(mutex_);
        delete slot_.exchange(nullptr);
    }

protected:
    // The instance if it exists, without creating it.
    static Type* Current() { return slot_.load(); }
    // Unpublishes the instance and hands it over, for an owner that deletes it under its own locks.
    static std::unique_ptr<Type> Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::unique_ptr<Type>(slot_.exchange(nullptr));
    }
    // Runs work on the instance, if it exists, while no other thread can create or delete it.
    template <typename Work>
    static void WithInstance(Work work) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Type* instance = slot_.load()) work(*instance);
    }

private:
    static inline std::mutex mutex_;
    static inline std::atomic<Type*> slot_{nullptr};
};
