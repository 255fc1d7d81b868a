/*
 * Gives public declarations C linkage and, while the library builds, default symbol visibility.
 */
#ifndef WHORLKIT_EXPORT_H
#define WHORLKIT_EXPORT_H

#if defined(WHORLKIT_BUILDING)
/* Keeps marked functions exported even under -fvisibility=hidden. */
#define WHORLKIT_API __attribute__((visibility("default")))
#else
#define WHORLKIT_API
#endif

#ifdef __cplusplus
#define WHORLKIT_BEGIN_DECLS extern "C" {
#define WHORLKIT_END_DECLS }
#else
#define WHORLKIT_BEGIN_DECLS
#define WHORLKIT_END_DECLS
#endif

#endif /* WHORLKIT_EXPORT_H */
