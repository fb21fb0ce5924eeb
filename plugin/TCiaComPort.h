#pragma once
// TCiaComPort: the plug-in's serial port. Opens a COM port by number (device
// from ComPortTable), sets the line, writes asynchronously through a
// transmit queue in chunks of at most TxBuffer bytes, and delivers received
// data either directly from the driver or through a receive buffer by line
// end, by byte count or after a quiet time.
//
// All events run on the thread that created the port (the user-interface
// thread) from its Qt event loop: the port's descriptor is watched through an
// edge-triggered epoll set behind a QSocketNotifier, so there is no second
// thread and every event is ordered with the rest of the user interface.
// The port must be used from that thread only. Do not destroy a port from
// inside one of its own event handlers; closing it there is fine.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QSocketNotifier;
class QTimer;

namespace kv {

/// Failures of the serial port: opening, writing to a closed port, a wrong setting.
KV_DECLARE_EXCEPTION(ECiaComPort, Exception)

enum TParity { ptNone, ptOdd, ptEven, ptMark, ptSpace };
enum TStopBits { sbOne, sbOne_5, sbTwo };
enum TDtrControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRtsControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

/// PortOptions: which extra line events are watched.
enum TPortOption : std::uint8_t { EventCtsDsr = 0x01, EventError = 0x02 };
using TPortOptions = std::uint8_t;

/// Modem status bits as OnCtsChanged/OnDsrChanged see them.
inline constexpr std::uint32_t kModemCtsOn = 0x10;
inline constexpr std::uint32_t kModemDsrOn = 0x20;
inline constexpr std::uint32_t kModemRingOn = 0x40;
inline constexpr std::uint32_t kModemRlsdOn = 0x80;

/// Line error flags passed to OnError.
inline constexpr std::uint32_t kCommErrorRxOver = 0x0001;   ///< input buffer overflow
inline constexpr std::uint32_t kCommErrorOverrun = 0x0002;  ///< receive overrun
inline constexpr std::uint32_t kCommErrorRxParity = 0x0004; ///< parity error
inline constexpr std::uint32_t kCommErrorFrame = 0x0008;    ///< framing error
inline constexpr std::uint32_t kCommErrorBreak = 0x0010;    ///< break received

class TCiaComPort;

/// Handshake settings, kept as the classic device-control flag word.
class TFlowCtrl {
public:
  static constexpr std::uint32_t kBinary = 0x0001;
  static constexpr std::uint32_t kOutxCtsFlow = 0x0004;
  static constexpr std::uint32_t kOutxDsrFlow = 0x0008;
  static constexpr std::uint32_t kDtrControlMask = 0x0030;
  static constexpr std::uint32_t kDsrSensitivity = 0x0040;
  static constexpr std::uint32_t kTxContinueOnXoff = 0x0080;
  static constexpr std::uint32_t kOutX = 0x0100;
  static constexpr std::uint32_t kInX = 0x0200;
  static constexpr std::uint32_t kRtsControlMask = 0x3000;
  static constexpr std::uint32_t kDefaultFlags = 0x1011; ///< binary, DTR enabled, RTS enabled

  explicit TFlowCtrl(TCiaComPort *owner) : owner_(owner) {}

  std::uint32_t Flags() const { return flags_; }

  bool RxDsrSensivity() const { return flags_ & kDsrSensitivity; }
  void setRxDsrSensivity(bool value) { setBits(kDsrSensitivity, value ? kDsrSensitivity : 0); }
  TDtrControl RxDtrControl() const { return static_cast<TDtrControl>((flags_ & kDtrControlMask) >> 4); }
  void setRxDtrControl(TDtrControl value) {
    setBits(kDtrControlMask, (std::uint32_t(value) << 4) & kDtrControlMask);
  }
  TRtsControl RxRtsControl() const { return static_cast<TRtsControl>((flags_ & kRtsControlMask) >> 12); }
  void setRxRtsControl(TRtsControl value) {
    setBits(kRtsControlMask, (std::uint32_t(value) << 12) & kRtsControlMask);
  }
  bool TxContinueXoff() const { return flags_ & kTxContinueOnXoff; }
  void setTxContinueXoff(bool value) { setBits(kTxContinueOnXoff, value ? kTxContinueOnXoff : 0); }
  bool TxCtsFlow() const { return flags_ & kOutxCtsFlow; }
  void setTxCtsFlow(bool value) { setBits(kOutxCtsFlow, value ? kOutxCtsFlow : 0); }
  bool TxDsrFlow() const { return flags_ & kOutxDsrFlow; }
  void setTxDsrFlow(bool value) { setBits(kOutxDsrFlow, value ? kOutxDsrFlow : 0); }
  /// Software handshake in both directions.
  bool XonXoff() const { return (flags_ & (kOutX | kInX)) == (kOutX | kInX); }
  void setXonXoff(bool value) { setBits(kOutX | kInX, value ? kOutX | kInX : 0); }

private:
  /// Replaces the bits of mask; an open port takes the new word at once.
  void setBits(std::uint32_t mask, std::uint32_t value);

  TCiaComPort *owner_;
  std::uint32_t flags_ = kDefaultFlags;
};

/// The transmit queue: bytes waiting for the chunk in flight to go out.
class TCiaTxBuffer {
public:
  void Put(const char *data, int count);
  /// False when the queue is empty or maximum is not positive; else moves
  /// min(maximum, Count()) bytes to out.
  bool Take(int maximum, QByteArray &out);
  int Count() const { return count_; }
  int Capacity() const { return static_cast<int>(data_.size()); }
  void Clear();

private:
  std::vector<char> data_; ///< grown by exactly the missing amount
  int readPosition_ = 0;
  int writePosition_ = 0;
  int count_ = 0;
};

/// The receive buffer of the buffered modes; exists only while the port is open.
struct TCiaCommBuffer {
  std::vector<char> data; ///< grown by exactly the missing amount
  int readPosition = 0;
  int writePosition = 0;
  int scanPosition = 0; ///< line mode: where the search for the line end continues

  int unread() const { return writePosition - readPosition; }
  /// Appends count bytes from the descriptor; returns how many were read.
  int fill(int fd, int count);
};

class TCiaComPort {
public:
  TCiaComPort();
  ~TCiaComPort();
  TCiaComPort(const TCiaComPort &) = delete;
  TCiaComPort &operator=(const TCiaComPort &) = delete;

  static constexpr const char *kVersion = "1.16";

  /// Setting true opens the port (ECiaComPort "Cannot open port '<device>'"
  /// on failure), false closes it; no change does nothing.
  bool Active() const { return active_; }
  void setActive(bool value);

  int Baudrate() const { return baudrate_; }
  void setBaudrate(int value);
  std::uint8_t ByteSize() const { return byteSize_; }
  void setByteSize(std::uint8_t value);
  TParity Parity() const { return parity_; }
  void setParity(TParity value);
  TStopBits StopBits() const { return stopBits_; }
  void setStopBits(TStopBits value);
  TFlowCtrl &FlowCtrl() { return flowCtrl_; }
  const TFlowCtrl &FlowCtrl() const { return flowCtrl_; }

  /// COM port number; takes effect at the next opening.
  int Port() const { return port_; }
  void setPort(int value) { port_ = value; }
  /// The device file that Port stands for ("COMn" when the number has none).
  QString DeviceName() const;
  /// The open descriptor, -1 when closed.
  int Handle() const { return fd_; }

  TPortOptions PortOptions() const { return portOptions_; }
  void setPortOptions(TPortOptions value);

  /// Input queue size; sets XoffLim = value div 4 * 3 and XonLim = value div 2.
  std::uint32_t RxBuffer() const { return rxBufferSize_; }
  void setRxBuffer(std::uint32_t value);
  /// The largest chunk written at once; 0 writes everything at once.
  std::uint32_t TxBuffer() const { return txBufferSize_; }
  void setTxBuffer(std::uint32_t value) { txBufferSize_ = value; }
  int XonLim() const { return xonLim_; }
  int XoffLim() const { return xoffLim_; }

  /// The three delivery modes exclude each other; any of them means buffered reading.
  const QByteArray &LineEnd() const { return lineEnd_; }
  void setLineEnd(const QByteArray &value) { lineEnd_ = value; }
  bool LineMode() const { return lineMode_; }
  void setLineMode(bool value);
  bool RxThresholdUse() const { return rxThresholdUse_; }
  void setRxThresholdUse(bool value);
  int RxThresholdAmount() const { return rxThresholdAmount_; }
  void setRxThresholdAmount(int value) { rxThresholdAmount_ = value; }
  /// Milliseconds of silence after which buffered data is delivered; 0 = off;
  /// negative raises ECiaComPort "Value can not be negatieve".
  int RxTimeout() const { return rxTimeout_; }
  void setRxTimeout(int value);

  QString Version() const { return QString::fromLatin1(kVersion); }
  void setVersion(const QString &) {}

  /// Queues n bytes for sending and returns n; 0 for no data; ECiaComPort
  /// "Port not open" on a closed port.
  int Write(const void *data, int count);
  int Write(const QByteArray &data) { return Write(data.constData(), static_cast<int>(data.size())); }
  /// Copies at most count bytes, never more than InQueue(); returns how many.
  int Read(void *buffer, int count);
  /// Bytes available to Read.
  int InQueue() const { return available_; }
  /// Discards the driver's input queue.
  void PurgeRx();
  /// Discards the driver's output queue and everything waiting to be sent.
  void PurgeTx();

  std::function<void(TCiaComPort *sender)> OnDataAvailable;
  /// The transmit queue has run empty.
  std::function<void(TCiaComPort *sender)> OnDataSent;
  /// A chunk of count bytes has gone out.
  std::function<void(TCiaComPort *sender, int count)> OnSendProgress;
  std::function<void(TCiaComPort *sender, bool state)> OnCtsChanged;
  std::function<void(TCiaComPort *sender, bool state)> OnDsrChanged;
  /// Line error flags (kCommError*); needs EventError.
  std::function<void(TCiaComPort *sender, std::uint32_t error)> OnError;
  /// An exception escaped an event handler.
  std::function<void(TCiaComPort *sender, const std::exception &error)> OnBGException;

private:
  friend class TFlowCtrl;
  enum class Message { DataAvailable, TransmitEmpty, CtsChanged, DsrChanged, Error };

  void open();
  void close();
  /// Sets the line from the properties; false when the device takes no line settings.
  bool applyLineSettings();
  void applyModemLines();
  bool bufferedMode() const { return lineMode_ || rxThresholdUse_ || rxTimeout_ > 0; }

  // Event side.
  void portEvent();
  void receive();
  void deliverLines();
  void deliverBlocks();
  /// Calls OnDataAvailable until the available count is read; false when the
  /// handler is gone, read nothing or the port was closed meanwhile.
  bool sendDataAvailable();
  void post(Message message, std::uint64_t param);
  void dispatch(Message message, std::uint64_t param);
  template <typename Handler, typename... Args> void callHandler(const Handler &handler, Args... args);
  void pollModem();
  void restartRxTimer();
  void rxTimerFired();
  void updateModemTimer();
  void dataModeSwitchedOff();

  // Transmit side.
  int chunkLimit() const;
  void startChunk(const QByteArray &chunk);
  void continueChunk();
  void checkDrained();
  void transmitEmpty();
  void setWriteWatch(bool on);
  void clearTransmit();

  int baudrate_ = 9600;
  std::uint8_t byteSize_ = 8;
  TParity parity_ = ptNone;
  TStopBits stopBits_ = sbOne;
  TFlowCtrl flowCtrl_{this};
  int port_ = 0;
  TPortOptions portOptions_ = 0;
  std::uint32_t rxBufferSize_ = 8192;
  std::uint32_t txBufferSize_ = 8192;
  int xonLim_ = 6144;
  int xoffLim_ = 4096;
  QByteArray lineEnd_ = QByteArrayLiteral("\r\n");
  bool lineMode_ = false;
  bool rxThresholdUse_ = false;
  int rxThresholdAmount_ = 0;
  int rxTimeout_ = 0;

  bool active_ = false;
  bool closing_ = false;
  bool destroying_ = false;
  std::uint64_t session_ = 0; ///< changes at every open and close; stale events are dropped
  int fd_ = -1;
  int epollFd_ = -1;
  bool writeWatched_ = false;

  std::unique_ptr<QObject> context_; ///< owner of the notifier and timers, in the creating thread
  QSocketNotifier *notifier_ = nullptr;
  QTimer *drainTimer_ = nullptr;
  QTimer *modemTimer_ = nullptr;
  QTimer *rxTimer_ = nullptr;

  std::unique_ptr<TCiaCommBuffer> rxBuffer_;
  int available_ = 0; ///< bytes the owner may read

  TCiaTxBuffer txQueue_;
  bool writing_ = false;
  std::uint64_t writeSequence_ = 0; ///< tells a stale transmit-empty event from the current one
  QByteArray inFlight_;             ///< the chunk being written
  int inFlightWritten_ = 0;
  int chunkSize_ = 0;

  std::uint32_t modemStatus_ = 0;
  struct LineCounters {
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
  } lineCounters_;
  bool haveLineCounters_ = false;
};

} // namespace kv
