// CTestServer: the library's one server object; it fills the last hook with nothing.
#pragma once

#include "linkservice/UserServer.h"

namespace quaylink {

class CTestServer : public CUserServer {
public:
    CTestServer() = default;
    virtual ~CTestServer() { Stop(); }

protected:
    void ProcessPacket(_PACKET*) override {}
};

// The server object that every export works on. Thread safe.
CTestServer& TheServer();

} // namespace quaylink
