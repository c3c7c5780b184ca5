// What a decoder made of its data, and why it failed or passed the data on.
#pragma once

#include <string>
#include <utility>

enum class TDecodeStatus {
    Ok,            // the picture is decoded
    Failed,        // the data is damaged or beyond what may be decoded: no other decoder is tried
    Unsupported,   // a kind of picture this decoder leaves to another one
    Cancelled,     // the work was given up before the picture was complete
};

// A decoder's status with its reason: the rule the data broke ("PNG: IDAT check sum mismatch"),
// or why the picture was passed on. The reason is for tests and for whoever debugs a file; the
// user's message does not show it.
struct TDecodeResult {
    TDecodeStatus Status = TDecodeStatus::Ok;
    std::string Reason;

    static TDecodeResult Ok() { return {}; }
    static TDecodeResult Failed(std::string Why) { return {TDecodeStatus::Failed, std::move(Why)}; }
    static TDecodeResult Unsupported(std::string Why) { return {TDecodeStatus::Unsupported, std::move(Why)}; }
    static TDecodeResult Cancelled() { return {TDecodeStatus::Cancelled, "the decoding was cancelled"}; }

    bool IsOk() const { return Status == TDecodeStatus::Ok; }
    friend bool operator==(const TDecodeResult& r, TDecodeStatus s) { return r.Status == s; }
};
