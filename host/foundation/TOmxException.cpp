#include "TOmxException.h"

omx3::STCException ExceptionReplyFor(qint32 cmd, const std::exception_ptr& error) {
    omx3::STCException reply;
    reply.set_cmd(cmd);
    reply.set_type(omx3::SYSTEM);
    try {
        if (error) std::rethrow_exception(error);
    } catch (const TOmxException& e) {
        // A code outside the schema could not be serialised; the device gets SYSTEM instead.
        if (omx3::ExceptionType_IsValid(e.code)) reply.set_type(static_cast<omx3::ExceptionType>(e.code));
    } catch (...) {
        // Every other failure, of the standard base class or not, is a system error for the device.
    }
    return reply;
}
