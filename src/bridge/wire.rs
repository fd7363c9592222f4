//! The wire format between this bridge and the C++ engine. The one
//! definition is the header comment of engine/abi/wire.h; this mirrors it.
//!
//! Every buffer is 32-bit words in native byte order, then a pool of UTF-8
//! text bytes.
//!
//! Request (bridge -> engine):
//!   RequestHeader  { magic = REQUEST_MAGIC, version = WIRE_VERSION,
//!                    args_records, item_records, text_bytes }
//!   Record[args_records]   the attribute's argument stream
//!   Record[item_records]   the annotated item's stream
//!   u8[text_bytes]         text pool
//!
//! Response (engine -> bridge):
//!   ResponseHeader { magic = RESPONSE_MAGIC, status, records, text_bytes }
//!   Record[records]        the output stream (status OK only)
//!   u8[text_bytes]         text pool; for status FAILED, the message
//!
//! Record { tag, span, a, b }: the low byte of `tag` is the kind, bits 8..15
//! are flags.
//!   Ident    span; a, b = offset, length of the name without r#; flag RAW
//!   Punct    span; a = the character; flag JOINT
//!   Literal  span; a, b = offset, length of its source text
//!   Open     span = open delimiter; a = whole span; flags = delimiter
//!            (0 paren, 1 bracket, 2 brace, 3 none)
//!   Close    span = close delimiter; flags = delimiter
//!   Original (response only) a = handle of an input tree reused whole
//!
//! Spans index the span table: 0 is the call site, then each input tree in
//! preorder adds its span (a leaf) or its open, close and whole spans (a
//! group). Handles number the input trees in preorder, the argument stream
//! first, then the item; Close records take none. They are implicit in the
//! request and appear only in Original records.

pub const REQUEST_MAGIC: u32 = 0x5246_5454;
pub const RESPONSE_MAGIC: u32 = 0x5346_5454;
pub const WIRE_VERSION: u32 = 1;

pub const REQUEST_HEADER_WORDS: usize = 5;
pub const RESPONSE_HEADER_WORDS: usize = 4;
pub const RECORD_WORDS: usize = 4;

pub const KIND_IDENT: u32 = 0;
pub const KIND_PUNCT: u32 = 1;
pub const KIND_LITERAL: u32 = 2;
pub const KIND_OPEN: u32 = 3;
pub const KIND_CLOSE: u32 = 4;
pub const KIND_ORIGINAL: u32 = 5;

pub const FLAG_RAW: u32 = 1;
pub const FLAG_JOINT: u32 = 1;

pub const DELIMITER_PARENTHESIS: u32 = 0;
pub const DELIMITER_BRACKET: u32 = 1;
pub const DELIMITER_BRACE: u32 = 2;
pub const DELIMITER_NONE: u32 = 3;

pub const STATUS_OK: u32 = 0;
pub const STATUS_FAILED: u32 = 1;

pub fn tag(kind: u32, flags: u32) -> u32 {
    kind | (flags << 8)
}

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
        let text_start = body + records * RECORD_WORDS * 4;
        Ok(Response { status, words: &bytes[body..text_start], records, text: &bytes[text_start..] })
    }

    pub fn record(&self, index: usize) -> Record {
        let base = index * RECORD_WORDS;
        let tag = word(self.words, base);
        Record {
            kind: tag & 0xFF,
            flags: tag >> 8,
            span: word(self.words, base + 1),
            a: word(self.words, base + 2),
            b: word(self.words, base + 3),
        }
    }

    pub fn text_of(&self, record: &Record) -> Result<&'a str, String> {
        let start = record.a as usize;
        let end = start.checked_add(record.b as usize).filter(|&e| e <= self.text.len());
        let end = match end {
            Some(end) => end,
            None => return Err("record text lies outside the pool".to_string()),
        };
        std::str::from_utf8(&self.text[start..end]).map_err(|_| "record text is not UTF-8".to_string())
    }
}

/// A request under construction: records of both streams, then the pool.
#[derive(Default)]
pub struct RequestWriter {
    records: Vec<u8>,
    text: Vec<u8>,
    counts: [u32; 2],
    stream: usize,
}

impl RequestWriter {
    /// Records pushed after this go to the item stream.
    pub fn start_item(&mut self) {
        self.stream = 1;
    }

    pub fn push(&mut self, kind: u32, flags: u32, span: u32, a: u32, b: u32) {
        for w in [tag(kind, flags), span, a, b] {
            self.records.extend_from_slice(&w.to_ne_bytes());
        }
        self.counts[self.stream] += 1;
    }

    pub fn push_text(&mut self, kind: u32, flags: u32, span: u32, text: &str) {
        if self.text.len() + text.len() > u32::MAX as usize {
            panic!("unsafe_target_feature: the macro input's text exceeds 4 GiB");
        }
        let offset = self.text.len() as u32;
        self.text.extend_from_slice(text.as_bytes());
        self.push(kind, flags, span, offset, text.len() as u32);
    }

    pub fn finish(self) -> Vec<u8> {
        let mut out = Vec::with_capacity(REQUEST_HEADER_WORDS * 4 + self.records.len() + self.text.len());
        for w in [REQUEST_MAGIC, WIRE_VERSION, self.counts[0], self.counts[1], self.text.len() as u32] {
            out.extend_from_slice(&w.to_ne_bytes());
        }
        out.extend_from_slice(&self.records);
        out.extend_from_slice(&self.text);
        out
    }
}
