/*
 * Sits between the component and a real socket layer and changes nothing that passes through:
 * arguments, results and error codes go across as they are. Only Recv does more, adding each
 * positive byte count to a running total and storing that total as the end of a read. ReadEndedAt
 * then answers from the stored totals whether a read stopped at a given place in the stream. The
 * totals run over the whole life of the object, across all sockets read through it.
 */
#pragma once
// A socket layer that hands every call on to another one and notes where
// each successful read ended in the stream of bytes received so far, so a
// test can tell whether bytes the server wrote apart were also read apart.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "SocketLayer.h"

class ReadTap : public platform::SocketLayer {
public:
    // Keeps a reference, not a copy, so the inner layer must outlive this object; Session declares
    // its Layer first for that reason.
    explicit ReadTap(platform::SocketLayer& Inner) : FInner(Inner) {}

    // Stream offsets at which reads ended, in order; the bytes received in all.
    std::vector<std::size_t> ReadEnds;
    // Equals the last entry of ReadEnds, or 0 before the first read.
    std::size_t Received = 0;

    bool ReadEndedAt(std::size_t Offset) const {
        // The search needs ascending order, which holds because Recv appends totals that only
        // grow. After reads of 5 and 7 bytes the list is 5, 12: offset 5 is found, 7 is not, and 0
        // never is.
        return std::binary_search(ReadEnds.begin(), ReadEnds.end(), Offset);
    }

    int Recv(platform::SocketHandle Socket, char* Buffer, int Length) override {
        const int count = FInner.Recv(Socket, Buffer, Length);
        // Zero and negative results carry no bytes; recording them would repeat an offset or move
        // the total backwards.
        if (count > 0) {
            Received += static_cast<std::size_t>(count);
            ReadEnds.push_back(Received);
        }
        // Returned untouched, so the caller can still follow a failure with GetLastError, which
        // asks the same inner layer.
        return count;
    }

    int Startup() override { return FInner.Startup(); }
    void Cleanup() override { FInner.Cleanup(); }
    platform::WindowHandle CreateHiddenWindow(platform::WindowProc Proc) override {
        return FInner.CreateHiddenWindow(std::move(Proc));
    }
    void DestroyHiddenWindow(platform::WindowHandle Window) override { FInner.DestroyHiddenWindow(Window); }
    long DefWindowProc(platform::WindowHandle Window, const platform::WindowMessage& Message) override {
        return FInner.DefWindowProc(Window, Message);
    }
    void SetTimer(platform::WindowHandle Window, unsigned Id, int Milliseconds) override {
        FInner.SetTimer(Window, Id, Milliseconds);
    }
    void KillTimer(platform::WindowHandle Window, unsigned Id) override { FInner.KillTimer(Window, Id); }
    platform::LookupHandle AsyncGetHostByName(platform::WindowHandle Window, unsigned Msg, const std::string& Name,
                                              platform::HostEnt* Result) override {
        return FInner.AsyncGetHostByName(Window, Msg, Name, Result);
    }
    void CancelAsyncRequest(platform::LookupHandle Handle) override { FInner.CancelAsyncRequest(Handle); }
    platform::SocketHandle Socket() override { return FInner.Socket(); }
    void AsyncSelect(platform::SocketHandle Socket, platform::WindowHandle Window, unsigned Msg,
                     long Events) override {
        FInner.AsyncSelect(Socket, Window, Msg, Events);
    }
    int Connect(platform::SocketHandle Socket, const platform::SockAddrIn& Address) override {
        return FInner.Connect(Socket, Address);
    }
    int Send(platform::SocketHandle Socket, const char* Buffer, int Length) override {
        return FInner.Send(Socket, Buffer, Length);
    }
    void CloseSocket(platform::SocketHandle Socket) override { FInner.CloseSocket(Socket); }
    int GetLastError() override { return FInner.GetLastError(); }
    void MessageBeep() override { FInner.MessageBeep(); }
    void MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) override {
        FInner.MessageBox(Text, Caption, Style);
    }
    int StartTls(platform::SocketHandle Socket, const std::string& HostName) override {
        return FInner.StartTls(Socket, HostName);
    }
    platform::TlsInfo GetTlsInfo(platform::SocketHandle Socket) override { return FInner.GetTlsInfo(Socket); }

private:
    platform::SocketLayer& FInner;
};
