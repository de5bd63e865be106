/*
 * Formats a message with fmt and hands it to spdlog's default logger at one of four levels.
 */
#pragma once
// Structured logging: every event carries a module target and its source location.

#include <spdlog/spdlog.h>

// Has to be a macro, so that file, line and function are the caller's. The message is formatted
// before the logger checks its level.
#define ENGINE_LOG(level, target, ...)                                                                             \
  ::spdlog::default_logger_raw()->log(::spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, "[{}] {}", \
                                      target, ::fmt::format(__VA_ARGS__))
#define LOG_ERROR(target, ...) ENGINE_LOG(::spdlog::level::err, target, __VA_ARGS__)
#define LOG_WARN(target, ...) ENGINE_LOG(::spdlog::level::warn, target, __VA_ARGS__)
#define LOG_INFO(target, ...) ENGINE_LOG(::spdlog::level::info, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) ENGINE_LOG(::spdlog::level::debug, target, __VA_ARGS__)
