// The error with which the host refuses a device's request: an ExceptionType code that goes
// back to the device in STCException, and a text that stays inside the host.
#pragma once

#include "Exception.pb.h"

#include <QString>

#include <exception>
#include <stdexcept>

class TOmxException : public std::runtime_error {
public:
    TOmxException(qint32 code, const QString& message)
        : std::runtime_error(message.toStdString()), code(code), FMessage(message) {}

    const QString& Message() const { return FMessage; }

    qint32 code;

private:
    QString FMessage;
};

// The error reply for one request that failed with `error`: a TOmxException answers with its
// own code, every other failure with SYSTEM. The text never leaves the host, so params stay empty.
omx3::STCException ExceptionReplyFor(qint32 cmd, const std::exception_ptr& error);

// The codes and texts the request handlers raise, so every raise site spells them alike.
struct TOmxErrorText {
    omx3::ExceptionType code;
    const char16_t* text;
};
inline constexpr TOmxErrorText OmxErrorTexts[] = {
    {omx3::UNKNOW, u"未知的指令"},
    {omx3::UNKNOW, u"指定的Answer不存在"},
    {omx3::UNKNOW, u"指定的Student不存在"},
    {omx3::SYSTEM, u"客户端版本太低，不能接入本服务器"},
    {omx3::SYSTEM, u"系统错误"},
    {omx3::NEED_LOGIN, u"未上课或需要登录"},
    {omx3::LOGIN_USER_TOO_MORE, u"本次课登录人数已达上限"},
    {omx3::PWD_ERROR, u"账号或密码错误"},
    {omx3::UDID_SIGNINED, u"一台设备只能给一个学生签到"},
    {omx3::ACT_NOT_EXIST, u"指定的ACT不存在"},
    {omx3::ACT_NOT_EXIST, u"指定的Content不存在"},
    {omx3::ACT_NOT_EXIST, u"指定的Content不是选择题，或选项为空"},
    {omx3::ACT_NOT_EXIST, u"指定的Eval不存在"},
    {omx3::ACT_NOT_EXIST, u"指定的SUB_ITEM不存在"},
    {omx3::ACT_NOT_EXIST, u"选项或选项文件不存在"},
    {omx3::ACT_CLOSED, u"ACT已经关闭"},
    {omx3::ACT_NEED_GROUP, u"ACT采用分组模式"},
    {omx3::ACT_NEED_GROUP, u"学生还未加入分组"},
    {omx3::ACT_NEED_GROUP, u"分组问题，学生还未加入分组"},
    {omx3::GROUP_UNKNOW, u"课堂未分组"},
    {omx3::GROUP_UNKNOW, u"未分组"},
    {omx3::GROUP_NOT_EXIST, u"指定分组不存在"},
    {omx3::GROUP_MAX_LIMIT, u"分组人数已达上限"},
    {omx3::QUICK_UNKNOW, u"当前没有抢答"},
    {omx3::QUICK_OVER, u"抢答已完成"},
    {omx3::MARK_UNKNOW, u"当前没有打分"},
    {omx3::MARK_UNKNOW, u"未找到指定学生"},
    {omx3::EVALUATE_OVER, u"送花太多了"},
    {omx3::CHAT_NOT_EXIST, u"指定的CHAT不存在"},
};
