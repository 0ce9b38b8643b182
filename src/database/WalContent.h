// What a WAL that SQLite left beside a store holds, read as SQLite's file
// format defines it: a 32-byte header (magic 0x377f0682 or 0x377f0683, whose
// last bit gives the byte order of the checksums; format version 3007000;
// page size; checkpoint sequence; two salts; the header's checksum), then
// frames, each a 24-byte header (page number; the database's size in pages
// after a commit, else 0; the header's salts; the cumulative checksum of
// the frames so far) and one page. The frames are valid up to the first
// whose salts or checksum do not match; SQLite reads the valid ones up to
// the last commit frame among them, and nothing after it.
#pragma once

namespace wal_content {

// Whether the store (an open descriptor) holds all a WAL (another) holds:
// for each page in the WAL's committed frames, its latest committed version
// equals the store's page, and the store's size is the last commit's. True
// for a WAL with no committed frame, or one SQLite would read as empty (too
// short, another magic, a header whose checksum fails, or a header of
// another format version with nothing after it); false for a WAL of another
// format version with more than its header, which SQLite refuses, and when
// a file cannot be read. On the first page, the fields that a copy by SQLite's backup sets for
// itself are not compared: the change counter (bytes 24-27), the schema
// cookie (40-43) and the version-valid-for number and SQLite's version
// (92-99); its schema, from byte 100 on, is.
bool StoreHoldsWal(int store, int wal);

// Whether a WAL (an open descriptor) holds a frame SQLite would read: false
// for one that is empty or that SQLite would read as empty (too short,
// another magic, a header or first frame whose checksum fails); true also
// when it cannot be read, or SQLite would refuse it (another format version
// with more than its header).
bool HoldsFrames(int wal);

}  // namespace wal_content
