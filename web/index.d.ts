export interface Picture {
  width: number;
  height: number;
  channels: 1 | 3;
  /** Resolution the data state; -1 when none. */
  ppi: number;
  /** Rows from the top, channels interleaved, no padding. */
  pixels: Uint8Array;
  truncated?: boolean;
  comment?: string;
}

export interface WsqOptions {
  bitrate?: number;
  ppi?: number;
  comment?: string | null;
  /** Encode at the bitrate whose stream is the largest within this many bytes. */
  targetBytes?: number;
}

export interface TransactionRecord {
  index: number;
  type: number;
  idc: number;
  hasImage: boolean;
  width: number;
  height: number;
  bitsPerPixel: number;
  ppi: number;
  position: number;
  compression: string;
  imageError?: string;
  fields: { number: number; name: string | null; value: string }[];
}

export interface Transaction {
  records: TransactionRecord[];
  /** Why the walk stopped before the end, or null. */
  damage: { status: number; record: number; message: string } | null;
  image(index: number): Picture;
  validate(): Finding[];
}

export interface Finding {
  /** The record concerned, from 1. */
  record: number;
  fieldNumber: number;
  /** "1.003", or "-" when no single field is concerned. */
  field: string;
  severity: 'error' | 'warning';
  message: string;
}

export interface TransactionDescription {
  /** 1.002, four digits: "0400" (the default), "0500" ... */
  version?: string;
  /** Bitrate of the WSQ pictures encoded. */
  bitrate?: number;
  /** Type-1 fields by number; subfields separated by "\x1e", items by "\x1f". */
  fields?: Record<number, string>;
  records?: {
    type: number;
    idc?: number;
    fields?: Record<number, string>;
    /** A picture encoded in `compression` ("WSQ20", "NONE", "G4", "RAW", "PNG", "JPEGB", "JP2") ... */
    picture?: Pick<Picture, 'width' | 'height' | 'pixels'> & { channels?: 1 | 3; ppi?: number };
    /** ... or coded data stored as they are. */
    data?: BufferSource;
    compression?: string;
  }[];
}

/** Thrown by every call: the library's message, and its status number. */
export interface WhorlkitError extends Error {
  status: number;
}

export interface Whorlkit {
  version: string;
  formats: { name: string; description: string; extensions: string[]; read: boolean; write: boolean }[];
  decodeWsq(bytes: BufferSource): { width: number; height: number; ppi: number; pixels: Uint8Array };
  encodeWsq(pixels: BufferSource, width: number, height: number, options?: WsqOptions): Uint8Array & { bitrate?: number };
  read(bytes: BufferSource, nameHint?: string,
       options?: { type8?: { width: number; height: number; compression: 0 | 1 }; sidecar?: string | BufferSource }): Picture;
  write(picture: Pick<Picture, 'width' | 'height' | 'pixels'> & { channels?: 1 | 3; ppi?: number }, format: string,
        options?: WsqOptions & { type8Compression?: 0 | 1 }): Uint8Array;
  formatOf(bytes: BufferSource, nameHint?: string): string | null;
  parseSidecar(text: string | BufferSource): { compression: 0 | 1; width: number; height: number };
  isTransaction(bytes: BufferSource): boolean;
  transaction(bytes: BufferSource): Transaction;
  validate(bytes: BufferSource): Finding[];
  buildTransaction(description: TransactionDescription): Uint8Array;
  /** Bytes the module's allocator holds. */
  heapInUse(): number;
}

export function init(): Promise<Whorlkit>;
