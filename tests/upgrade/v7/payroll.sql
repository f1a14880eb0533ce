PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE MSP (
  N_PRESTAMO TEXT PRIMARY KEY NOT NULL,
  EMPLEADO TEXT,
  Clase_pre TEXT,
  Tipo_Amort TEXT,
  Fecha TEXT,
  F_Ult_Dscto TEXT,
  F_Ult_Int TEXT,
  Valor REAL,
  Cuota REAL,
  ACUM_PAG REAL,
  I REAL,
  Tasa_Cargo REAL,
  Per_I INTEGER,
  Plazo INTEGER,
  Transcurrido INTEGER,
  Amortizacion INTEGER,
  CuotasPag TEXT,
  TipoDias TEXT,
  Pag_Interes TEXT);
INSERT INTO MSP VALUES('1001','E-0101','LIBRE','FIJA','2023-06-15','2024-01-31','2024-01-30',12000000.0,263860.0,3019860.0,18.0,1.0,30,1800,0,30,'8','','V');
INSERT INTO MSP VALUES('1002','E-0102','LIBRE','FIJA','2022-09-01','2024-01-31','2024-01-30',6500000.0,235001.0,4547375.0,21.0,1.0,30,1080,480,30,'17','','V');
INSERT INTO MSP VALUES('1003','E-0103','LIBRE','FIJA','2023-03-10','2024-01-31','2024-01-30',4000000.0,198000.0,1525600.0,24.0,1.0,30,720,300,30,'10','','V');
INSERT INTO MSP VALUES('2001','E-0104','VIVIEN','FIJA','2021-02-01','2024-01-31','2024-01-30',85000000.0,1065000.0,7784638.0,12.0,1.0,30,5400,1050,30,'36','J','V');
INSERT INTO MSP VALUES('2002','E-0105','VIVIEN','VAR','2022-05-20','2024-01-31','2024-01-30',60000000.0,738361.0,9395566.0,14.0,1.0,30,4320,0,30,'20','J','V');
INSERT INTO MSP VALUES('3001','E-0106','CALAMI','FIJA','2023-10-01','2024-01-31','2023-12-31',1800000.0,150000.0,600000.0,0.0,0.0,30,360,90,30,'4','','');
INSERT INTO MSP VALUES('3002','E-0102','CALAMI','FIJA','2023-11-20','2024-01-31','2023-12-31',900000.0,75000.0,150000.0,0.0,0.0,30,360,45,30,'2','','');
CREATE TABLE CMP (
  Clase_pre TEXT PRIMARY KEY NOT NULL,
  Cpto_K TEXT,
  Cpto_I TEXT,
  Cpto_Cargo TEXT,
  Cpto_iM TEXT,
  Ajuste_Sld REAL,
  Tasa_Cargo REAL,
  Valor_Min REAL,
  Tasa_IM REAL,
  Puntos_IM REAL,
  TIPINT_IM TEXT,
  MONEDAINTM TEXT,
  Suma_Ptos TEXT);
INSERT INTO CMP VALUES('LIBRE','K100','I100','S100','M100',0.0,1.4399999999999999467,1000000.0,24.0,0.0,'Fija','','N');
INSERT INTO CMP VALUES('VIVIEN','K200','I200','S200','M200',0.0,0.95999999999999996447,0.0,0.0,2.0,'Moneda','DTF','S');
INSERT INTO CMP VALUES('CALAMI','K300','','','',0.0,0.0,0.0,0.0,0.0,'Fija','','N');
CREATE TABLE CPR (
  Periodo TEXT PRIMARY KEY NOT NULL,
  Tipo_Nomina TEXT,
  F_ini TEXT,
  F_Fin TEXT,
  Ano INTEGER,
  Mes INTEGER);
INSERT INTO CPR VALUES('2024-01','MEN','2024-01-01','2024-01-31',2024,1);
INSERT INTO CPR VALUES('2024-02','MEN','2024-02-01','2024-02-29',2024,2);
INSERT INTO CPR VALUES('2024-03','MEN','2024-03-01','2024-03-31',2024,3);
INSERT INTO CPR VALUES('2024-03-Q1','QUI','2024-03-01','2024-03-15',2024,3);
CREATE TABLE TNM (
  Codigo TEXT PRIMARY KEY NOT NULL,
  Dias REAL,
  Factor REAL,
  Base REAL);
INSERT INTO TNM VALUES('MEN',30.0,1.0,30.0);
INSERT INTO TNM VALUES('QUI',15.0,1.0,30.0);
CREATE TABLE MAM (
  Codigo TEXT PRIMARY KEY NOT NULL,
  GEN_CUOTA TEXT);
INSERT INTO MAM VALUES('FIJA','N');
INSERT INTO MAM VALUES('VAR','G');
CREATE TABLE LIB (
  EMPLEADO TEXT,
  N_PRESTAMO TEXT,
  FECHA TEXT,
  Valor REAL,
  Excluido REAL,
  Marca TEXT);
INSERT INTO LIB VALUES('E-0101','1001','2023-11-30',310000.0,0.0,'');
INSERT INTO LIB VALUES('E-0101','1001','2023-12-31',310000.0,0.0,'');
INSERT INTO LIB VALUES('E-0101','1001','2024-01-10',500000.0,0.0,'');
INSERT INTO LIB VALUES('E-0102','1002','2023-12-31',235000.0,0.0,'');
INSERT INTO LIB VALUES('E-0103','1003','2023-10-31',198000.0,0.0,'');
INSERT INTO LIB VALUES('E-0104','2001','2023-12-31',1065000.0,0.0,'');
INSERT INTO LIB VALUES('E-0104','2001','2024-01-15',2000000.0,150000.0,'');
INSERT INTO LIB VALUES('E-0106','3001','2023-12-31',150000.0,0.0,'');
CREATE TABLE MNDC (
  ORIGEN TEXT,
  FECHA TEXT,
  Tasa REAL);
INSERT INTO MNDC VALUES('DTF','2023-01-01',13.199999999999999289);
INSERT INTO MNDC VALUES('DTF','2023-01-15',13.150000000000000355);
INSERT INTO MNDC VALUES('DTF','2023-02-01',13.449999999999999289);
INSERT INTO MNDC VALUES('DTF','2023-02-15',13.400000000000000354);
INSERT INTO MNDC VALUES('DTF','2023-03-01',13.619999999999999218);
INSERT INTO MNDC VALUES('DTF','2023-03-15',13.570000000000000284);
INSERT INTO MNDC VALUES('DTF','2023-04-01',13.480000000000000425);
INSERT INTO MNDC VALUES('DTF','2023-04-15',13.429999999999999715);
INSERT INTO MNDC VALUES('DTF','2023-05-01',13.310000000000000497);
INSERT INTO MNDC VALUES('DTF','2023-05-15',13.259999999999999787);
INSERT INTO MNDC VALUES('DTF','2023-06-01',13.099999999999999644);
INSERT INTO MNDC VALUES('DTF','2023-06-15',13.05000000000000071);
INSERT INTO MNDC VALUES('DTF','2023-07-01',12.880000000000000782);
INSERT INTO MNDC VALUES('DTF','2023-07-15',12.83000000000000007);
INSERT INTO MNDC VALUES('DTF','2023-08-01',12.699999999999999289);
INSERT INTO MNDC VALUES('DTF','2023-08-15',12.650000000000000355);
INSERT INTO MNDC VALUES('DTF','2023-09-01',12.539999999999999147);
INSERT INTO MNDC VALUES('DTF','2023-09-15',12.490000000000000213);
INSERT INTO MNDC VALUES('DTF','2023-10-01',12.349999999999999644);
INSERT INTO MNDC VALUES('DTF','2023-10-15',12.30000000000000071);
INSERT INTO MNDC VALUES('DTF','2023-11-01',12.119999999999999217);
INSERT INTO MNDC VALUES('DTF','2023-11-15',12.070000000000000283);
INSERT INTO MNDC VALUES('DTF','2023-12-01',11.900000000000000355);
INSERT INTO MNDC VALUES('DTF','2023-12-15',11.849999999999999644);
INSERT INTO MNDC VALUES('DTF','2024-01-01',11.58000000000000007);
INSERT INTO MNDC VALUES('DTF','2024-01-15',11.52999999999999936);
INSERT INTO MNDC VALUES('DTF','2024-02-01',11.210000000000000852);
INSERT INTO MNDC VALUES('DTF','2024-02-15',11.160000000000000142);
INSERT INTO MNDC VALUES('DTF','2024-03-01',10.939999999999999502);
INSERT INTO MNDC VALUES('DTF','2024-03-15',10.890000000000000568);
INSERT INTO MNDC VALUES('DTF','2024-04-01',10.619999999999999218);
INSERT INTO MNDC VALUES('DTF','2024-04-15',10.570000000000000284);
INSERT INTO MNDC VALUES('DTF','2024-05-01',10.369999999999999218);
INSERT INTO MNDC VALUES('DTF','2024-05-15',10.320000000000000284);
INSERT INTO MNDC VALUES('DTF','2024-06-01',10.150000000000000355);
INSERT INTO MNDC VALUES('DTF','2024-06-15',10.099999999999999644);
INSERT INTO MNDC VALUES('DTF','2024-07-01',9.9000000000000003552);
INSERT INTO MNDC VALUES('DTF','2024-07-15',9.8499999999999996447);
INSERT INTO MNDC VALUES('DTF','2024-08-01',9.7100000000000008526);
INSERT INTO MNDC VALUES('DTF','2024-08-15',9.6600000000000001421);
INSERT INTO MNDC VALUES('DTF','2024-09-01',9.5199999999999995736);
INSERT INTO MNDC VALUES('DTF','2024-09-15',9.4700000000000006394);
INSERT INTO MNDC VALUES('DTF','2024-10-01',9.3499999999999996447);
INSERT INTO MNDC VALUES('DTF','2024-10-15',9.3000000000000007105);
INSERT INTO MNDC VALUES('DTF','2024-11-01',9.1799999999999997157);
INSERT INTO MNDC VALUES('DTF','2024-11-15',9.1300000000000007815);
INSERT INTO MNDC VALUES('DTF','2024-12-01',9.0199999999999995736);
INSERT INTO MNDC VALUES('DTF','2024-12-15',8.9700000000000006394);
CREATE TABLE RRU (
  Id INTEGER PRIMARY KEY,
  Texto TEXT NOT NULL);
INSERT INTO RRU VALUES(1,'                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                            ');
INSERT INTO RRU VALUES(2,'-+-+-+- INICIA DUVAK 3001 EMPLEADO E-0106 MSP:Cuota 150000 Ano 2024 Mes 1 Msp:CtlPag  MSP:ACUM_PAG 450000                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                   ');
INSERT INTO RRU VALUES(3,' mam:GEN_CUOTA N pRESTAMO 3001 EMPLEADO E-0106 MSP:Cuota 150000 Ano 2024 Mes 1 CuotaK$ 150000 MSP:Pag_Interes                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                               ');
INSERT INTO RRU VALUES(4,' Capital SldTtl$ 1350000 pRESTAMO 3001 VlrInt$ 0 MSP:Cuota 150000 CuotaK$ 150000 CMP:Cpto_K K300                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                            ');
INSERT INTO RRU VALUES(5,' Mora wiNT 0 CMP:TIPINT_IM Fija Cmp:Clase_pre CALAMI                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        ');
INSERT INTO RRU VALUES(6,' Mora  wiNT 0 wFact$ 0 Cmp:Clase_pre CALAMI CMP:Cpto_iM                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                     ');
INSERT INTO RRU VALUES(7,'                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                            ');
INSERT INTO RRU VALUES(8,'                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                            ');
INSERT INTO RRU VALUES(9,'-+-+-+- INICIA DUVAK 3002 EMPLEADO E-0102 MSP:Cuota 75000 Ano 2024 Mes 1 Msp:CtlPag  MSP:ACUM_PAG 75000                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                     ');
INSERT INTO RRU VALUES(10,' mam:GEN_CUOTA N pRESTAMO 3002 EMPLEADO E-0102 MSP:Cuota 75000 Ano 2024 Mes 1 CuotaK$ 75000 MSP:Pag_Interes                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                 ');
INSERT INTO RRU VALUES(11,' Capital SldTtl$ 825000 pRESTAMO 3002 VlrInt$ 0 MSP:Cuota 75000 CuotaK$ 75000 CMP:Cpto_K K300                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                               ');
INSERT INTO RRU VALUES(12,' Mora wiNT 0 CMP:TIPINT_IM Fija Cmp:Clase_pre CALAMI                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        ');
INSERT INTO RRU VALUES(13,' Mora  wiNT 0 wFact$ 0 Cmp:Clase_pre CALAMI CMP:Cpto_iM                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                     ');
INSERT INTO RRU VALUES(14,'                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                            ');
INSERT INTO RRU VALUES(15,'                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                            ');
INSERT INTO RRU VALUES(16,'-+-+-+- INICIA DUVAK 3001 EMPLEADO E-0106 MSP:Cuota 150000 Ano 2024 Mes 2 Msp:CtlPag  MSP:ACUM_PAG 600000                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                   ');
INSERT INTO RRU VALUES(17,' mam:GEN_CUOTA N pRESTAMO 3001 EMPLEADO E-0106 MSP:Cuota 150000 Ano 2024 Mes 2 CuotaK$ 150000 MSP:Pag_Interes                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                               ');
INSERT INTO RRU VALUES(18,' Capital SldTtl$ 1200000 pRESTAMO 3001 VlrInt$ 0 MSP:Cuota 150000 CuotaK$ 150000 CMP:Cpto_K K300                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                            ');
INSERT INTO RRU VALUES(19,' Mora wiNT 0 CMP:TIPINT_IM Fija Cmp:Clase_pre CALAMI                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        ');
INSERT INTO RRU VALUES(20,' Mora  wiNT 0 wFact$ 0 Cmp:Clase_pre CALAMI CMP:Cpto_iM                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                     ');
INSERT INTO RRU VALUES(21,'                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                            ');
CREATE TABLE VSV (
  Nombre TEXT PRIMARY KEY NOT NULL,
  Valor TEXT);
INSERT INTO VSV VALUES('MSP:GenNomina','C');
INSERT INTO VSV VALUES('MSP:DEBUGDUVAK','0');
CREATE TABLE VARCPT (
  Concepto TEXT NOT NULL,
  Variable TEXT NOT NULL,
  Valor TEXT,
  PRIMARY KEY (Concepto, Variable));
INSERT INTO VARCPT VALUES('K200','Msp:CtlPag','S');
INSERT INTO VARCPT VALUES('K300','Msp:DEBUG','1');
CREATE TABLE SALDOS (
  N_PRESTAMO TEXT NOT NULL,
  Concepto TEXT NOT NULL,
  Opc1 INTEGER,
  Opc2 INTEGER,
  Opc3 INTEGER,
  Saldo REAL);
INSERT INTO SALDOS VALUES('1001','K100',0,0,1,0.0);
INSERT INTO SALDOS VALUES('1002','K100',0,0,1,0.0);
INSERT INTO SALDOS VALUES('1003','K100',0,0,1,396000.0);
INSERT INTO SALDOS VALUES('2001','K200',0,0,1,0.0);
INSERT INTO SALDOS VALUES('2001','K200',NULL,NULL,NULL,76985362.0);
INSERT INTO SALDOS VALUES('2002','K200',0,0,1,1250000.0);
INSERT INTO SALDOS VALUES('3001','K300',0,0,1,0.0);
INSERT INTO SALDOS VALUES('3002','K300',0,0,1,0.0);
CREATE TABLE RUNS (
  Id INTEGER PRIMARY KEY,
  Periodo TEXT NOT NULL,
  Started TEXT NOT NULL,
  Mode TEXT NOT NULL,
  Loans INTEGER NOT NULL DEFAULT 0,
  Skipped INTEGER NOT NULL DEFAULT 0,
  Entries INTEGER NOT NULL DEFAULT 0,
  First_RRU INTEGER,
  Last_RRU INTEGER,
  Failed INTEGER NOT NULL DEFAULT 0);
INSERT INTO RUNS VALUES(1,'2024-01','2027-01-03T13:25:28Z','',7,0,19,1,14,0);
INSERT INTO RUNS VALUES(2,'2024-02','2027-01-03T13:25:28Z','',6,1,18,15,21,0);
CREATE TABLE DUVAK_SCHEMA (
  Version INTEGER NOT NULL);
INSERT INTO DUVAK_SCHEMA VALUES(7);
CREATE TABLE TAB_N (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  Seq INTEGER NOT NULL,
  N_PRESTAMO TEXT NOT NULL,
  EMPLEADO TEXT NOT NULL,
  Concepto TEXT NOT NULL,
  Valor REAL NOT NULL,
  PRIMARY KEY (Run, Seq)) WITHOUT ROWID;
INSERT INTO TAB_N VALUES(1,1,'1001','E-0101','I100',144000.0);
INSERT INTO TAB_N VALUES(1,2,'1001','E-0101','K100',119860.0);
INSERT INTO TAB_N VALUES(1,3,'1001','E-0101','S100',11519.99999999999818);
INSERT INTO TAB_N VALUES(1,4,'1002','E-0102','I100',37625.0);
INSERT INTO TAB_N VALUES(1,5,'1002','E-0102','K100',197375.0);
INSERT INTO TAB_N VALUES(1,6,'1002','E-0102','S100',2580.0);
INSERT INTO TAB_N VALUES(1,7,'1003','E-0103','I100',52400.0);
INSERT INTO TAB_N VALUES(1,8,'1003','E-0103','K100',145600.0);
INSERT INTO TAB_N VALUES(1,9,'1003','E-0103','S100',3143.9999999999995452);
INSERT INTO TAB_N VALUES(1,10,'1003','E-0103','M100',7920.0);
INSERT INTO TAB_N VALUES(1,11,'2001','E-0104','I200',780362.0);
INSERT INTO TAB_N VALUES(1,12,'2001','E-0104','K200',284638.0);
INSERT INTO TAB_N VALUES(1,13,'2001','E-0104','S200',63296.0);
INSERT INTO TAB_N VALUES(1,14,'2002','E-0105','I200',542795.0);
INSERT INTO TAB_N VALUES(1,15,'2002','E-0105','K200',195566.0);
INSERT INTO TAB_N VALUES(1,16,'2002','E-0105','S200',40640.0);
INSERT INTO TAB_N VALUES(1,17,'2002','E-0105','M200',14475.0);
INSERT INTO TAB_N VALUES(1,18,'3001','E-0106','K300',150000.0);
INSERT INTO TAB_N VALUES(1,19,'3002','E-0102','K300',75000.0);
INSERT INTO TAB_N VALUES(2,1,'1001','E-0101','I100',134702.0);
INSERT INTO TAB_N VALUES(2,2,'1001','E-0101','K100',129158.0);
INSERT INTO TAB_N VALUES(2,3,'1001','E-0101','S100',10776.167999999999665);
INSERT INTO TAB_N VALUES(2,4,'1002','E-0102','I100',34171.0);
INSERT INTO TAB_N VALUES(2,5,'1002','E-0102','K100',200829.0);
INSERT INTO TAB_N VALUES(2,6,'1002','E-0102','S100',2343.1499999999996363);
INSERT INTO TAB_N VALUES(2,7,'1003','E-0103','I100',49488.0);
INSERT INTO TAB_N VALUES(2,8,'1003','E-0103','K100',148512.0);
INSERT INTO TAB_N VALUES(2,9,'1003','E-0103','S100',2969.2799999999997452);
INSERT INTO TAB_N VALUES(2,10,'1003','E-0103','M100',7920.0);
INSERT INTO TAB_N VALUES(2,11,'2001','E-0104','I200',759308.0);
INSERT INTO TAB_N VALUES(2,12,'2001','E-0104','K200',305692.0);
INSERT INTO TAB_N VALUES(2,13,'2001','E-0104','S200',61588.289600000003702);
INSERT INTO TAB_N VALUES(2,14,'2002','E-0105','I200',540705.0);
INSERT INTO TAB_N VALUES(2,15,'2002','E-0105','K200',197656.0);
INSERT INTO TAB_N VALUES(2,16,'2002','E-0105','S200',40483.547200000000883);
INSERT INTO TAB_N VALUES(2,17,'2002','E-0105','M200',14071.249999999999999);
INSERT INTO TAB_N VALUES(2,18,'3001','E-0106','K300',150000.0);
CREATE TABLE RUN_LOANS (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  N_PRESTAMO TEXT NOT NULL,
  Ord INTEGER NOT NULL,
  State TEXT NOT NULL,
  Replaced_By INTEGER,
  Employee TEXT NOT NULL,
  Error TEXT,
  Rewritten INTEGER,
  First_RRU INTEGER,
  Last_RRU INTEGER,
  Call_Per_I INTEGER,
  Call_F_Ult_Int TEXT,
  EMPLEADO TEXT,
  Clase_pre TEXT,
  Tipo_Amort TEXT,
  Fecha TEXT,
  F_Ult_Dscto TEXT,
  F_Ult_Int TEXT,
  Valor REAL,
  Cuota REAL,
  ACUM_PAG REAL,
  I REAL,
  Tasa_Cargo REAL,
  Per_I INTEGER,
  Plazo INTEGER,
  Transcurrido INTEGER,
  Amortizacion INTEGER,
  CuotasPag TEXT,
  TipoDias TEXT,
  Pag_Interes TEXT,
  PRIMARY KEY (Run, N_PRESTAMO)) WITHOUT ROWID;
INSERT INTO RUN_LOANS VALUES(1,'1001',1,'closed',NULL,'E-0101',NULL,1,NULL,NULL,30,'2023-12-31','E-0101','LIBRE','FIJA','2023-06-15','2023-12-31','2023-12-31',12000000.0,0.0,2400000.0,18.0,1.0,30,1800,0,30,'7','','V');
INSERT INTO RUN_LOANS VALUES(1,'1002',2,'closed',NULL,'E-0102',NULL,0,NULL,NULL,30,'2023-12-31','E-0102','LIBRE','FIJA','2022-09-01','2023-12-31','2023-12-31',6500000.0,235000.0,4350000.0,21.0,1.0,30,1080,480,30,'16','','V');
INSERT INTO RUN_LOANS VALUES(1,'1003',3,'closed',NULL,'E-0103',NULL,0,NULL,NULL,30,'2023-11-30','E-0103','LIBRE','FIJA','2023-03-10','2023-11-30','2023-11-30',4000000.0,198000.0,1380000.0,24.0,1.0,30,720,300,30,'9','','V');
INSERT INTO RUN_LOANS VALUES(1,'2001',4,'closed',NULL,'E-0104',NULL,0,NULL,NULL,30,'2023-12-31','E-0104','VIVIEN','FIJA','2021-02-01','2023-12-31','2023-12-31',85000000.0,1065000.0,5650000.0,12.0,1.0,30,5400,1050,30,'35','J','V');
INSERT INTO RUN_LOANS VALUES(1,'2002',5,'closed',NULL,'E-0105',NULL,1,NULL,NULL,30,'2023-12-20','E-0105','VIVIEN','VAR','2022-05-20','2023-12-20','2023-12-20',60000000.0,0.0,9200000.0,13.0,1.0,30,4320,0,30,'19','J','V');
INSERT INTO RUN_LOANS VALUES(1,'3001',6,'closed',NULL,'E-0106',NULL,0,1,7,30,'2023-12-31','E-0106','CALAMI','FIJA','2023-10-01','2023-12-31','2023-12-31',1800000.0,150000.0,450000.0,0.0,0.0,30,360,90,30,'3','','');
INSERT INTO RUN_LOANS VALUES(1,'3002',7,'closed',NULL,'E-0102',NULL,0,8,14,30,'2023-12-31','E-0102','CALAMI','FIJA','2023-11-15','2023-12-31','2023-12-31',900000.0,75000.0,75000.0,0.0,0.0,30,360,45,30,'1','','');
INSERT INTO RUN_LOANS VALUES(2,'1001',1,'current',NULL,'E-0101',NULL,0,NULL,NULL,30,'2024-01-30','E-0101','LIBRE','FIJA','2023-06-15','2024-01-31','2024-01-30',12000000.0,263860.0,3019860.0,18.0,1.0,30,1800,0,30,'8','','V');
INSERT INTO RUN_LOANS VALUES(2,'1002',2,'current',NULL,'E-0102',NULL,0,NULL,NULL,30,'2024-01-30','E-0102','LIBRE','FIJA','2022-09-01','2024-01-31','2024-01-30',6500000.0,235000.0,4547375.0,21.0,1.0,30,1080,480,30,'17','','V');
INSERT INTO RUN_LOANS VALUES(2,'1003',3,'current',NULL,'E-0103',NULL,0,NULL,NULL,30,'2024-01-30','E-0103','LIBRE','FIJA','2023-03-10','2024-01-31','2024-01-30',4000000.0,198000.0,1525600.0,24.0,1.0,30,720,300,30,'10','','V');
INSERT INTO RUN_LOANS VALUES(2,'2001',4,'current',NULL,'E-0104',NULL,0,NULL,NULL,30,'2024-01-30','E-0104','VIVIEN','FIJA','2021-02-01','2024-01-31','2024-01-30',85000000.0,1065000.0,7784638.0,12.0,1.0,30,5400,1050,30,'36','J','V');
INSERT INTO RUN_LOANS VALUES(2,'2002',5,'current',NULL,'E-0105',NULL,1,NULL,NULL,30,'2024-01-30','E-0105','VIVIEN','VAR','2022-05-20','2024-01-31','2024-01-30',60000000.0,738361.0,9395566.0,13.0,1.0,30,4320,0,30,'20','J','V');
INSERT INTO RUN_LOANS VALUES(2,'3001',6,'current',NULL,'E-0106',NULL,0,15,21,30,'2023-12-31','E-0106','CALAMI','FIJA','2023-10-01','2024-01-31','2023-12-31',1800000.0,150000.0,600000.0,0.0,0.0,30,360,90,30,'4','','');
INSERT INTO RUN_LOANS VALUES(2,'3002',7,'skipped',NULL,'','MSP.Fecha: malformed date ''not a date'', expected YYYY-MM-DD',0,NULL,NULL,0,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL);
CREATE TABLE RUN_CHANGES (
  Run INTEGER NOT NULL PRIMARY KEY REFERENCES RUNS (Id),
  State TEXT NOT NULL,
  Changed TEXT NOT NULL);
INSERT INTO RUN_CHANGES VALUES(1,'closed','2027-01-03T13:25:28Z');
CREATE TABLE RUN_WRITTEN (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  N_PRESTAMO TEXT NOT NULL,
  EMPLEADO TEXT,
  Clase_pre TEXT,
  Tipo_Amort TEXT,
  Fecha TEXT,
  F_Ult_Dscto TEXT,
  F_Ult_Int TEXT,
  Valor REAL,
  Cuota REAL,
  ACUM_PAG REAL,
  I REAL,
  Tasa_Cargo REAL,
  Per_I INTEGER,
  Plazo INTEGER,
  Transcurrido INTEGER,
  Amortizacion INTEGER,
  CuotasPag TEXT,
  TipoDias TEXT,
  Pag_Interes TEXT,
  PRIMARY KEY (Run, N_PRESTAMO)) WITHOUT ROWID;
INSERT INTO RUN_WRITTEN VALUES(1,'1001','E-0101','LIBRE','FIJA','2023-06-15','2023-12-31','2023-12-31',12000000.0,263860.0,2400000.0,18.0,1.0,30,1800,0,30,'7','','V');
INSERT INTO RUN_WRITTEN VALUES(1,'2002','E-0105','VIVIEN','VAR','2022-05-20','2023-12-20','2023-12-20',60000000.0,738361.0,9200000.0,13.0,1.0,30,4320,0,30,'19','J','V');
INSERT INTO RUN_WRITTEN VALUES(2,'2002','E-0105','VIVIEN','VAR','2022-05-20','2024-01-31','2024-01-30',60000000.0,738361.0,9395566.0,13.0,1.0,30,4320,0,30,'20','J','V');
CREATE TABLE RUN_LEDGER (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  EMPLEADO TEXT,
  N_PRESTAMO TEXT,
  FECHA TEXT,
  Valor REAL,
  Excluido REAL,
  Marca TEXT);
INSERT INTO RUN_LEDGER VALUES(1,'E-0101','1001','2023-11-30',310000.0,0.0,'');
INSERT INTO RUN_LEDGER VALUES(1,'E-0101','1001','2023-12-31',310000.0,0.0,'');
INSERT INTO RUN_LEDGER VALUES(1,'E-0101','1001','2024-01-10',500000.0,0.0,'X');
INSERT INTO RUN_LEDGER VALUES(1,'E-0102','1002','2023-12-31',235000.0,0.0,'');
INSERT INTO RUN_LEDGER VALUES(1,'E-0103','1003','2023-10-31',198000.0,0.0,'');
INSERT INTO RUN_LEDGER VALUES(1,'E-0104','2001','2023-12-31',1065000.0,0.0,'');
INSERT INTO RUN_LEDGER VALUES(1,'E-0104','2001','2024-01-15',2000000.0,150000.0,'X');
INSERT INTO RUN_LEDGER VALUES(1,'E-0106','3001','2023-12-31',150000.0,0.0,'');
CREATE TABLE RUN_BALANCES (
  Run INTEGER NOT NULL REFERENCES RUNS (Id),
  N_PRESTAMO TEXT NOT NULL,
  Concepto TEXT NOT NULL,
  Opc1 INTEGER,
  Opc2 INTEGER,
  Opc3 INTEGER,
  Saldo REAL);
INSERT INTO RUN_BALANCES VALUES(1,'1001','K100',0,0,1,0.0);
INSERT INTO RUN_BALANCES VALUES(1,'1002','K100',0,0,1,0.0);
INSERT INTO RUN_BALANCES VALUES(1,'1003','K100',0,0,1,396000.0);
INSERT INTO RUN_BALANCES VALUES(1,'2001','K200',0,0,1,0.0);
INSERT INTO RUN_BALANCES VALUES(1,'2001','K200',NULL,NULL,NULL,79120000.0);
INSERT INTO RUN_BALANCES VALUES(1,'2002','K200',0,0,1,1250000.0);
INSERT INTO RUN_BALANCES VALUES(1,'3001','K300',0,0,1,0.0);
INSERT INTO RUN_BALANCES VALUES(1,'3002','K300',0,0,1,0.0);
CREATE TABLE RUN_ACTIONS (
  Id INTEGER PRIMARY KEY,
  At TEXT NOT NULL,
  Who TEXT NOT NULL,
  Os_User TEXT NOT NULL,
  Action TEXT NOT NULL,
  Periodo TEXT NOT NULL,
  Run INTEGER NOT NULL REFERENCES RUNS (Id));
INSERT INTO RUN_ACTIONS VALUES(1,'2027-01-03T13:25:28Z','root','root','settle','2024-01',1);
INSERT INTO RUN_ACTIONS VALUES(2,'2027-01-03T13:25:28Z','root','root','close','2024-01',1);
INSERT INTO RUN_ACTIONS VALUES(3,'2027-01-03T13:25:28Z','root','root','settle','2024-02',2);
CREATE INDEX LIB_EMPLEADO_N_PRESTAMO_FECHA ON LIB (EMPLEADO, N_PRESTAMO, FECHA);
CREATE INDEX MNDC_ORIGEN_FECHA ON MNDC (ORIGEN, FECHA);
CREATE INDEX SALDOS_N_PRESTAMO_Concepto ON SALDOS (N_PRESTAMO, Concepto);
CREATE INDEX RUN_LEDGER_Run_N_PRESTAMO ON RUN_LEDGER (Run, N_PRESTAMO);
CREATE INDEX RUN_BALANCES_Run_N_PRESTAMO ON RUN_BALANCES (Run, N_PRESTAMO);
CREATE VIEW CURRENT_ENTRIES AS
  SELECT R.Periodo, T.Run, T.Seq, T.N_PRESTAMO, T.EMPLEADO, T.Concepto, T.Valor
  FROM TAB_N T JOIN RUN_LOANS L ON L.Run = T.Run AND L.N_PRESTAMO = T.N_PRESTAMO
    JOIN RUNS R ON R.Id = T.Run
  WHERE L.State IN ('current', 'closed');
COMMIT;
