// Keeps C++ exceptions from crossing a C boundary.
#pragma once

#include <exception>
#include <new>

// Runs body and returns its result; anything it throws becomes failure(what, out_of_memory), which
// reports it the boundary's own way and returns the boundary's failure code.
template <typename Body, typename Failure>
int GuardBoundary(Body&& body, Failure&& failure) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc& e) {
        return failure(e.what(), true);
    } catch (const std::exception& e) {
        return failure(e.what(), false);
    } catch (...) {
        return failure("unknown exception", false);
    }
}
