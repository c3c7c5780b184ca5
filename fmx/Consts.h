// Every text of the framework that a user may see: messages, captions and accessible names.
#pragma once

inline constexpr const char16_t* SFOpenErrorEx = u"ファイル %s は開けません。 %s ";
inline constexpr const char16_t* SFCreateErrorEx = u"ファイル \"%s\" を作成できません。%s";
inline constexpr const char16_t* SBitmapLoadingFailed = u"ビットマップの読み込みに失敗しました (%s)。";
// The reason given for a path that names a FIFO, a device or a socket, not a file.
inline constexpr const char16_t* SNotAFile = u"通常のファイルではありません";
inline constexpr const char16_t* SBitmapSavingFailed = u"ビットマップの保存に失敗しました (%s)。";
inline constexpr const char16_t* SOutOfMemory = u"メモリが不足しています";
inline constexpr const char16_t* SErrorCaption = u"エラー";
// Long work: the progress window's texts. Never shown in a box: the work was given up.
inline constexpr const char16_t* SOperationAborted = u"操作は中止されました";
inline constexpr const char16_t* SLoadingProgress = u"%s を読み込んでいます…";
inline constexpr const char16_t* SSavingProgress = u"%s を保存しています…";
inline constexpr const char16_t* SCancelButton = u"キャンセル";
// The load-failure message's source for a picture from the clipboard: its MIME type.
inline constexpr const char16_t* SClipboardPicture = u"クリップボードの %s";

// Form definitions.
inline constexpr const char16_t* SClassNotFound = u"クラス %s が見つかりません";
inline constexpr const char16_t* SUnknownProperty = u"%s のプロパティ %s は存在しません";
inline constexpr const char16_t* SInvalidPropertyValue = u"%s のプロパティ %s の値 %s は無効です";
inline constexpr const char16_t* SMemberNotFound = u"フォーム %s にコンポーネント %s のメンバーがありません";
inline constexpr const char16_t* SMemberTypeMismatch = u"フォーム %s のメンバー %s はクラス %s を受け取れません";
inline constexpr const char16_t* SMethodNotFound = u"フォーム %s にメソッド %s がありません";
inline constexpr const char16_t* SMethodTypeMismatch = u"メソッド %s はイベント %s に割り当てられません";
inline constexpr const char16_t* SParseError = u"フォーム定義の %d 行目: %s";
inline constexpr const char16_t* SFormResourceNotFound = u"フォーム %s の定義が見つかりません";
inline constexpr const char16_t* SCannotBeParent = u"%s は %s の親になれません";
inline constexpr const char16_t* SParseExtraText = u"定義の後に余分なテキストがあります";
inline constexpr const char16_t* SParseNoName = u"名前がありません";
inline constexpr const char16_t* SParseMissing = u"'%s' がありません";
inline constexpr const char16_t* SParseNoValue = u"値がありません";
inline constexpr const char16_t* SParseInvalidNumber = u"無効な数値: %s";
inline constexpr const char16_t* SParseInvalidValue = u"無効な値です";
inline constexpr const char16_t* SParseUnclosedString = u"文字列が閉じていません";
inline constexpr const char16_t* SParseInvalidCharCode = u"無効な文字コードです";
inline constexpr const char16_t* SParseNoStringAfterPlus = u"'+' の後に文字列がありません";

// Components and services.
inline constexpr const char16_t* SCannotAssign = u"代入できません";
inline constexpr const char16_t* SInvalidGuid = u"無効な GUID: %s";
inline constexpr const char16_t* SServiceMissing = u"プラットフォーム サービスがありません: %s";

// The viewer, as screen readers name it.
inline constexpr const char16_t* SViewerAccessibleName = u"画像ビューア";
// Said on standard error when no display can be reached at start-up.
inline constexpr const char* SNoDisplay = "ディスプレイに接続できません (cannot connect to a display)";
