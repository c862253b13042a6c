// Pairing and device information on the RAOP connections: the receiver's public key, the
// pair-verify exchange, and what the receiver reports about itself.
#include "RaopService.h"

#include "PlistDoc.h"
#include "RecvSupport.h"

#include <cstdio>
#include <cstring>

// Swaps raw 32-byte public keys with no framing. A body of another length leaves peerSignPublic as
// it was, yet the reply still carries this side's key, so the caller gets no sign that its key was
// ignored.
void RaopService::OnPairSetup(RaopConnection& conn, const HttpRequest& request, HttpResponse& response,
                              std::string& body) {
    if (request.Body().size() == 32) std::memcpy(conn.FPairing.peerSignPublic, request.Body().data(), 32);
    // The explicit length matters: key bytes may include zeros, which would cut short a copy made
    // as a C string.
    body.assign(reinterpret_cast<const char*>(conn.FPairing.ourSignPublic), 32);
    HttpResponseAddHeader(&response, "Content-Type", "application/octet-stream");
}

// PairVerifyAnswer does the exchange and fills the reply; the outcome decides what the connection
// keeps. Answered copies the 32-byte shared secret out of the pairing state into FSharedSecret,
// and Verified marks the session as set up. Other outcomes leave those two fields alone.
void RaopService::OnPairVerify(RaopConnection& conn, const HttpRequest& request, HttpResponse& response,
                               std::string& body) {
    const PairVerifyOutcome outcome =
        PairVerifyAnswer(&conn.FPairing, FLogger.get(), request.Body(), &response, &body);
    // The whole response is replaced, so headers added to it before this point are lost.
    if (outcome == PairVerifyOutcome::TooShort)
        response = std::move(*HttpResponseCreate("RTSP/1.0", 400, "Bad Request"));
    else if (outcome == PairVerifyOutcome::Answered)
        std::memcpy(conn.FSharedSecret.data(), conn.FPairing.sharedSecret, 32);
    else if (outcome == PairVerifyOutcome::Verified)
        conn.FSessionSetUp = true;
}

// Builds the device description as an XML property list and sends it in binary form. Begin and End
// calls must stay balanced, and a Key must come directly before its value, or the document will
// not be well formed.
void RaopService::OnInfo(RaopConnection&, const HttpRequest&, HttpResponse&, std::string& body) {
    char deviceId[32] = {};
    const uint8_t* h = FHwAddr.data();
    // Six bytes print as 17 characters plus the terminator, so the 32-byte array has room. The
    // same text serves as both deviceID and macAddress.
    std::snprintf(deviceId, sizeof deviceId, "%02X:%02X:%02X:%02X:%02X:%02X", h[0], h[1], h[2], h[3], h[4],
                  h[5]);
    PlistXmlWriter w;
    w.BeginDict();
    // The receiver's identity from the start, as the announcement publishes it.
    w.Key("pk");
    w.Data(FIdentity->publicKey, 32);
    w.Key("name");
    w.String("Apple TV");
    w.Key("vv");
    w.Integer(2);
    w.Key("statusFlags");
    w.Integer(68);
    w.Key("keepAliveLowPower");
    w.Integer(1);
    w.Key("keepAliveSendStatsAsBody");
    w.Integer(1);
    w.Key("pi");
    w.String("b08f5a79-db29-4384-b456-a4784d9e6055");
    w.Key("sourceVersion");
    w.String("220.68");
    w.Key("deviceID");
    w.String(deviceId);
    w.Key("macAddress");
    w.String(deviceId);
    w.Key("model");
    w.String("AppleTV3,2");
    w.Key("audioFormats");
    w.BeginArray();
    for (const int type : {100, 101}) {
        w.BeginDict();
        w.Key("audioInputFormats");
        w.Integer(67108860);
        w.Key("audioOutputFormats");
        w.Integer(67108860);
        w.Key("type");
        w.Integer(type);
        w.EndDict();
    }
    w.EndArray();
    w.Key("audioLatencies");
    w.BeginArray();
    for (const int type : {100, 101}) {
        w.BeginDict();
        w.Key("audioType");
        w.String("default");
        w.Key("inputLatencyMicros");
        w.Bool(false);
        w.Key("outputLatencyMicros");
        w.Bool(false);
        w.Key("type");
        w.Integer(type);
        w.EndDict();
    }
    w.EndArray();
    w.Key("features");
    // This value does not fit in 32 bits (the limit is 4294967295), so the writer's integer
    // parameter has to be 64 bits wide.
    w.Integer(130367356919);
    w.Key("displays");
    w.BeginArray();
    w.BeginDict();
    w.Key("height");
    // The display size goes out twice, here and as widthPixels and heightPixels below; both pairs
    // must keep coming from the same fields.
    w.Integer(FHeight);
    w.Key("width");
    w.Integer(FWidth);
    w.Key("rotation");
    w.Bool(false);
    w.Key("widthPhysical");
    w.Bool(false);
    w.Key("heightPhysical");
    w.Bool(false);
    w.Key("widthPixels");
    w.Integer(FWidth);
    w.Key("heightPixels");
    w.Integer(FHeight);
    w.Key("refreshRate");
    w.Integer(60);
    w.Key("features");
    w.Integer(14);
    w.Key("overscanned");
    w.Bool(false);
    w.Key("uuid");
    w.String("e5f7a68d-7b0f-4305-984b-974f677a150b");
    w.EndDict();
    w.EndArray();
    w.EndDict();
    body = PlistXmlToBin(*FPlist, w.Finish());
}

// Sends a fixed description that ignores FWidth and FHeight: 1024 by 768 whatever OnInfo reports.
// Its refreshRate is a real of about 1/60, where OnInfo writes the integer 60.
void RaopService::OnStreamXml(RaopConnection&, const HttpRequest&, HttpResponse& response,
                              std::string& body) {
    HttpResponseAddHeader(&response, "Content-Type", "text/x-apple-plist+xml");
    body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
           "<plist version=\"1.0\">\r\n"
           "<dict>\r\n"
           "  <key>height</key>\r\n"
           "  <integer>768</integer>\r\n"
           "  <key>overscanned</key>\r\n"
           "  <false/>\r\n"
           "  <key>refreshRate</key>\r\n"
           "  <real>0.016666666666667</real>\r\n"
           "  <key>version</key>\r\n"
           "  <string>150.33</string>\r\n"
           "  <key>width</key>\r\n"
           "  <integer>1024</integer>\r\n"
           "</dict>\r\n"
           "</plist>\r\n";
}
