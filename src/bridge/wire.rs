//! The wire format between this bridge and the C++ engine. The records are
//! described in engine/abi/wire.h; the numbers are read at compile time from
//! engine/abi/wire_table.h, the one table both sides use.

const TABLE: &str = include_str!("../../engine/abi/wire_table.h");

const fn starts_with_at(text: &[u8], at: usize, prefix: &[u8]) -> bool {
    if at + prefix.len() > text.len() {
        return false;
    }
    let mut i = 0;
    while i < prefix.len() {
        if text[at + i] != prefix[i] {
            return false;
        }
        i += 1;
    }
    true
}

const MAX_ENTRIES: usize = 256;

// An entry of a table: where its name starts in the text, its length,
// its value.
type Entry = (usize, usize, u32);

pub(super) type Entries = ([Entry; MAX_ENTRIES], usize);

// Every entry, read in one pass over the text. The compiler evaluates
// constants slowly: a scan of the whole text for each value was most of
// this crate's compile time.
const ENTRIES: Entries = entries(TABLE.as_bytes(), b"TF_WIRE(", 1);

// The entries of the lines of a table in engine/abi/ that start with `key`:
// `NAME, FIELD, ...)`, the value the number in field `value_field` (the
// name is field 0).
pub(super) const fn entries(text: &[u8], key: &[u8], value_field: usize) -> Entries {
    let mut found = [(0, 0, 0); MAX_ENTRIES];
    let mut count = 0;
    let mut at = 0;
    while at < text.len() {
        if (at == 0 || text[at - 1] == b'\n') && starts_with_at(text, at, key) {
            let name_at = at + key.len();
            let mut i = name_at;
            while i < text.len() && text[i] != b',' {
                i += 1;
            }
            let name_len = i - name_at;
            let mut field = 1;
            while field < value_field {
                i += 1;
                while i < text.len() && text[i] != b',' {
                    i += 1;
                }
                field += 1;
            }
            i += 1;
            while i < text.len() && text[i] == b' ' {
                i += 1;
            }
            let mut radix = 10;
            if starts_with_at(text, i, b"0x") {
                radix = 16;
                i += 2;
            }
            let mut number: u32 = 0;
            let mut digits = 0;
            while i < text.len() && text[i] != b')' && text[i] != b',' {
                let c = text[i];
                let digit = if c >= b'0' && c <= b'9' {
                    (c - b'0') as u32
                } else if radix == 16 && c >= b'a' && c <= b'f' {
                    (c - b'a' + 10) as u32
                } else if radix == 16 && c >= b'A' && c <= b'F' {
                    (c - b'A' + 10) as u32
                } else {
                    panic!("a value in a table of engine/abi/ is not a number")
                };
                number = number * radix + digit;
                digits += 1;
                i += 1;
            }
            if digits == 0 {
                panic!("a value in a table of engine/abi/ is missing")
            }
            if count == MAX_ENTRIES {
                panic!("a table of engine/abi/ has more entries than src/bridge/wire.rs reads")
            }
            found[count] = (name_at, name_len, number);
            count += 1;
            at = i;
        }
        at += 1;
    }
    (found, count)
}

/// The value of the entry with this name, if the table has one.
pub(super) const fn find(text: &str, entries: &Entries, name: &str) -> Option<u32> {
    let name = name.as_bytes();
    let mut n = 0;
    while n < entries.1 {
        let (at, len, number) = entries.0[n];
        if len == name.len() && starts_with_at(text.as_bytes(), at, name) {
            return Some(number);
        }
        n += 1;
    }
    None
}

/// The value of the table line `TF_WIRE(NAME, VALUE)` that starts a line.
/// A name missing from the table stops the build.
const fn value(name: &str) -> u32 {
    match find(TABLE, &ENTRIES, name) {
        Some(number) => number,
        None => panic!("a name used by src/bridge/wire.rs is missing from engine/abi/wire_table.h"),
    }
}

pub const REQUEST_MAGIC: u32 = value("REQUEST_MAGIC");
pub const RESPONSE_MAGIC: u32 = value("RESPONSE_MAGIC");
pub const WIRE_VERSION: u32 = value("WIRE_VERSION");
pub const REQUEST_HEADER_WORDS: usize = value("REQUEST_HEADER_WORDS") as usize;
pub const GROUP_HEADER_WORDS: usize = value("GROUP_HEADER_WORDS") as usize;
pub const TREE_RECORD_WORDS: usize = value("TREE_RECORD_WORDS") as usize;
pub const RESPONSE_HEADER_WORDS: usize = value("RESPONSE_HEADER_WORDS") as usize;
pub const RECORD_WORDS: usize = value("RECORD_WORDS") as usize;
// Response::record reads a record as four words at once.
const _: () = assert!(RECORD_WORDS == 4);

pub const KIND_IDENT: u32 = value("KIND_IDENT");
pub const KIND_PUNCT: u32 = value("KIND_PUNCT");
pub const KIND_LITERAL: u32 = value("KIND_LITERAL");
pub const KIND_OPEN: u32 = value("KIND_OPEN");
pub const KIND_CLOSE: u32 = value("KIND_CLOSE");
pub const KIND_ORIGINAL: u32 = value("KIND_ORIGINAL");
pub const KIND_GROUP: u32 = value("KIND_GROUP");
pub const KIND_REST: u32 = value("KIND_REST");
pub const KIND_KEEP: u32 = value("KIND_KEEP");
pub const KIND_AGAIN: u32 = value("KIND_AGAIN");
pub const KIND_CONTENTS: u32 = value("KIND_CONTENTS");
pub const HEAD_TREES_AFTER_ATTRIBUTES: u32 = value("HEAD_TREES_AFTER_ATTRIBUTES");
pub const FLAG_SHIFT: u32 = value("FLAG_SHIFT");
pub const FLAG_RAW: u32 = value("FLAG_RAW");
pub const FLAG_JOINT: u32 = value("FLAG_JOINT");
pub const FLAG_REST: u32 = value("FLAG_REST");
pub const FLAG_LAST_USE: u32 = value("FLAG_LAST_USE");

pub const DELIMITER_PARENTHESIS: u32 = value("DELIMITER_PARENTHESIS");
pub const DELIMITER_BRACKET: u32 = value("DELIMITER_BRACKET");
pub const DELIMITER_BRACE: u32 = value("DELIMITER_BRACE");
pub const DELIMITER_NONE: u32 = value("DELIMITER_NONE");

pub const SPAN_CALL_SITE: u32 = value("SPAN_CALL_SITE");
pub const SPAN_PART_BITS: u32 = value("SPAN_PART_BITS");
pub const SPAN_PART_TREE: u32 = value("SPAN_PART_TREE");
pub const SPAN_PART_CLOSE: u32 = value("SPAN_PART_CLOSE");
pub const SPAN_PART_WHOLE: u32 = value("SPAN_PART_WHOLE");
/// Handles stay below this, so that every span id fits in 32 bits.
pub const MAX_HANDLES: usize = ((u32::MAX >> SPAN_PART_BITS) - 1) as usize;

pub const STATUS_OK: u32 = value("STATUS_OK");
pub const STATUS_FAILED: u32 = value("STATUS_FAILED");

pub const ABI_OK: i32 = value("ABI_OK") as i32;
pub const ABI_OUT_OF_MEMORY: i32 = value("ABI_OUT_OF_MEMORY") as i32;
pub const ABI_UNKNOWN_ENTRY: i32 = value("ABI_UNKNOWN_ENTRY") as i32;
pub const CALLBACK_OK: i32 = value("CALLBACK_OK") as i32;
pub const CALLBACK_FAILED: i32 = value("CALLBACK_FAILED") as i32;

pub const fn tag(kind: u32, flags: u32) -> u32 {
    kind | (flags << FLAG_SHIFT)
}

/// A tag's kind: its low byte.
#[inline(always)]
pub const fn kind_of(tag: u32) -> u32 {
    tag & 0xFF
}

/// A tag's flags: the bits from FLAG_SHIFT.
#[inline(always)]
pub const fn flags_of(tag: u32) -> u32 {
    tag >> FLAG_SHIFT
}

// The tags of the tree records that the bridge writes for every tree it
// hands over, as constants: code built without optimisation would compute
// them with a call per tree.
pub const TAG_IDENT: u32 = tag(KIND_IDENT, 0);
pub const TAG_LITERAL: u32 = tag(KIND_LITERAL, 0);
pub const TAG_PUNCT_ALONE: u32 = tag(KIND_PUNCT, 0);
pub const TAG_PUNCT_JOINT: u32 = tag(KIND_PUNCT, FLAG_JOINT);
pub const TAG_OPEN_NONE: u32 = tag(KIND_OPEN, DELIMITER_NONE);
pub const TAG_CLOSE_NONE: u32 = tag(KIND_CLOSE, DELIMITER_NONE);
pub const TAG_GROUP_PARENTHESIS: u32 = tag(KIND_GROUP, DELIMITER_PARENTHESIS);
pub const TAG_GROUP_BRACKET: u32 = tag(KIND_GROUP, DELIMITER_BRACKET);
pub const TAG_GROUP_BRACE: u32 = tag(KIND_GROUP, DELIMITER_BRACE);
pub const TAG_REST: u32 = tag(KIND_REST, 0);

/// One record as read from a response.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Record {
    pub kind: u32,
    pub flags: u32,
    pub span: u32,
    pub a: u32,
    pub b: u32,
}

/// A response checked against its header: records and the text pool.
pub struct Response<'a> {
    pub status: u32,
    words: &'a [u8],
    pub records: usize,
    pub text: &'a [u8],
    // The pool as text, checked once rather than per record; None when it
    // is not UTF-8, which only a record that reads it turns into an error.
    pool: Option<&'a str>,
}

fn word(bytes: &[u8], index: usize) -> u32 {
    let at = index * 4;
    u32::from_ne_bytes([bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]])
}

impl<'a> Response<'a> {
    pub fn parse(bytes: &'a [u8]) -> Result<Response<'a>, String> {
        if bytes.len() < RESPONSE_HEADER_WORDS * 4 {
            return Err(format!("response of {} bytes is shorter than its header", bytes.len()));
        }
        if word(bytes, 0) != RESPONSE_MAGIC {
            return Err("response has a bad magic number".to_string());
        }
        let status = word(bytes, 1);
        let records = word(bytes, 2) as usize;
        let text_bytes = word(bytes, 3) as usize;
        let body = RESPONSE_HEADER_WORDS * 4;
        let expected = records
            .checked_mul(RECORD_WORDS * 4)
            .and_then(|r| r.checked_add(body))
            .and_then(|r| r.checked_add(text_bytes));
        if expected != Some(bytes.len()) {
            return Err(format!("response size {} does not match its header", bytes.len()));
        }
        // The engine's buffer comes from malloc; record() relies on it.
        if bytes.as_ptr() as usize % 4 != 0 {
            return Err("response buffer is not aligned for its words".to_string());
        }
        let text_start = body + records * RECORD_WORDS * 4;
        let text = &bytes[text_start..];
        let pool = std::str::from_utf8(text).ok();
        Ok(Response { status, words: &bytes[body..text_start], records, text, pool })
    }

    #[inline(always)]
    pub fn record(&self, index: usize) -> Record {
        // One aligned load per record, the address computed as an integer:
        // the macro is built without optimisation, where slicing, pointer
        // offsets and unaligned reads each cost calls with checks inside.
        assert!(index < self.records, "record {} of {}", index, self.records);
        let address = self.words.as_ptr() as usize + index * RECORD_WORDS * 4;
        // Safety: the record lies inside `words` (checked above, and parse
        // checked that `words` holds `records` records) at an address
        // aligned for u32 (checked by parse); every bit pattern is a valid
        // u32.
        let [tag, span, a, b] = unsafe { *(address as *const [u32; 4]) };
        Record { kind: kind_of(tag), flags: flags_of(tag), span, a, b }
    }

    pub fn text_of(&self, record: &Record) -> Result<&'a str, String> {
        let start = record.a as usize;
        let end = start.checked_add(record.b as usize).filter(|&e| e <= self.text.len());
        let end = match end {
            Some(end) => end,
            None => return Err("record text lies outside the pool".to_string()),
        };
        match self.pool {
            // None only where the range splits a character.
            Some(pool) => pool.get(start..end).ok_or_else(|| "record text is not UTF-8".to_string()),
            None => Err("record text is not UTF-8".to_string()),
        }
    }
}
